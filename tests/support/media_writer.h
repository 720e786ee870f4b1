#pragma once

// Writers of the bitmap, sound and binary-data tags.

#include <cstdint>
#include <span>
#include <vector>

namespace orv::test {

// DefineBits (6): JPEG data that needs the file's JPEGTables.
std::vector<std::uint8_t> define_bits_data(std::uint16_t id, std::span<const std::uint8_t> jpeg);
// DefineBitsJPEG2 (21): JPEG, PNG or GIF bytes.
std::vector<std::uint8_t> define_bits_jpeg2_data(std::uint16_t id, std::span<const std::uint8_t> image);
// DefineBitsJPEG3 (35): the image and one alpha byte per pixel, compressed here (none when empty).
std::vector<std::uint8_t> define_bits_jpeg3_data(std::uint16_t id, std::span<const std::uint8_t> image,
                                                 std::span<const std::uint8_t> alpha);
// DefineBitsLossless (20) or DefineBitsLossless2 (36), laid out alike: `pixels` are the
// uncompressed bitmap data of `format` (for format 3 the colour table, then the rows), compressed
// here.
std::vector<std::uint8_t> define_bits_lossless_data(std::uint16_t id, std::uint8_t format,
                                                    std::uint16_t width, std::uint16_t height,
                                                    std::span<const std::uint8_t> pixels,
                                                    std::uint8_t color_table_size_minus_one = 0);
// JPEGTables (8).
std::vector<std::uint8_t> jpeg_tables_data(std::span<const std::uint8_t> tables);

// DefineSound (14): `format` is the 4-bit code (2 MP3), `rate` one of 5512, 11025, 22050, 44100.
std::vector<std::uint8_t> define_sound_data(std::uint16_t id, std::uint8_t format, std::uint32_t rate, bool sixteen_bit,
                                            bool stereo, std::uint32_t sample_count, std::span<const std::uint8_t> data);

// DefineBinaryData (87).
std::vector<std::uint8_t> define_binary_data_data(std::uint16_t id, std::span<const std::uint8_t> data);

}  // namespace orv::test
