/* What loading a shared library costs a host process: the libraries the
 * dlopen brings in, its time, and the resident memory before and after.
 * The host's first steps are run too when the library has them: load,
 * then GetSPMORVVersion. Run on libSPMORV.so, and on libodbc.so.2 (what
 * any ODBC program loads) as the yardstick.
 *
 *   plugin_load LIBRARY
 *
 * prints one line: libraries=N load_us=N rss_before_kib=N rss_after_kib=N
 * The whole process is timed from outside with farm-bench. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int CountObject(struct dl_phdr_info* info, size_t size, void* count) {
  (void)info;
  (void)size;
  ++*(int*)count;
  return 0;
}

static int LoadedObjects(void) {
  int count = 0;
  dl_iterate_phdr(CountObject, &count);
  return count;
}

/* VmRSS of this process in KiB, or -1. */
static long ResidentKib(void) {
  FILE* status = fopen("/proc/self/status", "r");
  if (status == NULL) return -1;
  char line[256];
  long kib = -1;
  while (fgets(line, sizeof line, status) != NULL) {
    if (strncmp(line, "VmRSS:", 6) == 0) {
      kib = strtol(line + 6, NULL, 10);
      break;
    }
  }
  fclose(status);
  return kib;
}

static double Seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  const int objects_before = LoadedObjects();
  const long rss_before = ResidentKib();
  const double start = Seconds();
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  void (*version)(char*) = (void (*)(char*))dlsym(library, "GetSPMORVVersion");
  char report[64] = {0};
  if (version != NULL) version(report);
  const double elapsed = Seconds() - start;
  printf("libraries=%d load_us=%.0f rss_before_kib=%ld rss_after_kib=%ld\n",
         LoadedObjects() - objects_before, elapsed * 1e6, rss_before, ResidentKib());
  dlclose(library);
  return 0;
}
