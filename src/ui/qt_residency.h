// Qt is not made to be unloaded: every unload leaves allocations of its
// start-up behind, and its platform plugins stay loaded anyway. The
// plug-in therefore keeps the Qt libraries it brought in resident after
// it is itself unloaded.
#ifndef SPMORV_UI_QT_RESIDENCY_H_
#define SPMORV_UI_QT_RESIDENCY_H_

namespace spmorv {

// Marks the loaded Qt Core, Gui and Widgets libraries never to be
// unloaded. Loads nothing, and is harmless to repeat.
void KeepQtResident();

}  // namespace spmorv

#endif  // SPMORV_UI_QT_RESIDENCY_H_
