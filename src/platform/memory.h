#pragma once

#include <cstddef>
#include <expected>
#include <system_error>

// Address space and page access: reserve a range, commit and decommit pages inside it, and
// change their protection (read-write pages that later become executable, for loaded code).
namespace orv::platform {

enum class Access { none, read, read_write, read_execute };

// The system's page size in bytes.
std::size_t page_size() noexcept;

// Reserves SIZE bytes of address space with no access. Nothing is committed and no swap is
// charged until pages are committed.
std::expected<std::byte*, std::error_code> reserve(std::size_t size) noexcept;

// Like reserve, with a start that is a multiple of ALIGNMENT (a power of two).
std::expected<std::byte*, std::error_code> reserve_aligned(std::size_t size,
                                                           std::size_t alignment) noexcept;

// Returns a reservation (or any part of one, or a mapping) to the system.
std::expected<void, std::error_code> release(std::byte* start, std::size_t size) noexcept;

// Makes reserved pages readable and writable. Pages are filled on first touch; pages that were
// committed before and never decommitted keep their contents.
std::expected<void, std::error_code> commit(std::byte* start, std::size_t size) noexcept;

// Gives the pages' memory back and makes them inaccessible; the range stays reserved.
std::expected<void, std::error_code> decommit(std::byte* start, std::size_t size) noexcept;

std::expected<void, std::error_code> protect(std::byte* start, std::size_t size,
                                             Access access) noexcept;

// A fresh committed mapping of SIZE bytes with the given access.
std::expected<std::byte*, std::error_code> map_pages(std::size_t size, Access access) noexcept;

// How many bytes of the page-aligned range are backed by memory right now.
std::expected<std::size_t, std::error_code> resident_bytes(const std::byte* start,
                                                           std::size_t size) noexcept;

}  // namespace orv::platform
