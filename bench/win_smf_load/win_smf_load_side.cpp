// win_smf_load_side SONVEL.dll SONG LOADS: the Windows side of
// bench_win_smf_load, run under Wine.

#include <cstdio>
#include <cstdlib>

#include "load_side.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: win_smf_load_side SONVEL.dll SONG LOADS\n");
    return 2;
  }
  return bench::time_plugin_loads(argv[1], argv[2], std::atoi(argv[3]));
}
