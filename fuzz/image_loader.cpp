// The image loader, with every kind of image file told by its first bytes.
#include <cstring>

#include "harness.h"
#include "image/image.h"
#include "image/loadih.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name = scratch_file("f.img", data, size);
  run_and_clean([&] {
    char path[4096];
    std::snprintf(path, sizeof path, "%s", name.c_str());
    if (ImageHandle* image = load_ih(path, sizeof path)) free_ih(image);
  });
  return 0;
}
