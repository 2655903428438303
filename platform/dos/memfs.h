// The in-memory file layer behind the dos_* calls of file.h (internal to
// platform/dos; file.h says what it does). Each call mirrors the dos_* call
// of the same name and sets dos_errno on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos/file.h"

namespace memfs {

bool on();
// The handle is one of the layer's (it is on and the number is in its
// range); the host's own handles (standard input and output, files opened
// before the layer was turned on) go on to the host.
bool owns(int fd);
int open(const char* name, dos_mode mode);
int create(const char* name, bool exclusive, bool truncate);
long read(int fd, void* buf, std::size_t n);
long write(int fd, const void* buf, std::size_t n);
std::int32_t seek(int fd, std::int32_t offset, dos_whence whence);
std::int32_t size(int fd);
int chsize(int fd, std::int32_t size);
int close(int fd);
int remove(const char* name);
int rename(const char* from, const char* to);
bool exists(const char* name);
int pread(int fd, std::int32_t offset, void* buf, std::size_t n);
int pwrite(int fd, std::int32_t offset, const void* buf, std::size_t n);
int sync(int fd);
int sync_dir(const char* name);
int flock(int fd, dos_lock how);
// Counts one write or sync towards a planned power cut; false when the
// power is (now) off and the call must fail.
bool powered(bool counts);

}  // namespace memfs
