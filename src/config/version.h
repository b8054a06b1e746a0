// The plug-in's version and the oldest platform package it accepts.
#ifndef SPMORV_CONFIG_VERSION_H_
#define SPMORV_CONFIG_VERSION_H_

namespace spmorv {

inline constexpr char kPluginVersion[] = "1.0.3.3";
inline constexpr char kPluginBuildDate[] = "20120628";
inline constexpr char kOldestPackageDate[] = "20110929";
inline constexpr char kVersionReport[] = "1.0.3.3;20120628";

}  // namespace spmorv

#endif  // SPMORV_CONFIG_VERSION_H_
