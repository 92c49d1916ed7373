#pragma once
// The firmware files under src/firmware/images, compiled into the program by
// embed_images.cmake. Internal to the catalogue.
#include <cstddef>
#include <span>
#include <string_view>

namespace vantrel::detail {

struct EmbeddedImage {
    const char* fileName;
    const unsigned char* bytes;  // the file as it is, CR LF ends included
    std::size_t size;

    std::string_view text() const { return {reinterpret_cast<const char*>(bytes), size}; }
};

// The images in the order of built_in_images.cmake: built-in source n is entry n - 1.
std::span<const EmbeddedImage> embeddedImages();

}  // namespace vantrel::detail
