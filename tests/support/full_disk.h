// A full disk for tests: a child process puts a small tmpfs over a folder in
// a mount namespace of its own, fills it, and runs the code under test there,
// so that writes fail with "no space left" as they do on a full disk.
//
//   int status = RunOnFullDisk(folder, [&] { ...; return ok ? 0 : 1; });
//   if (status == kNoFullDisk) GTEST_SKIP() << "no mount namespace";
//   EXPECT_EQ(status, 0);
#pragma once
#include <functional>
#include <string>

// What RunOnFullDisk gives when the system lends no mount namespace.
constexpr int kNoFullDisk = 77;

// Forks; the child mounts a 64 KiB tmpfs over folder (which must exist),
// copies the folder's files into it, fills the rest (".filler"), and exits
// with body's result. Returns the child's
// exit status, kNoFullDisk, or -1 when it did not exit normally.
int RunOnFullDisk(const std::string &folder, const std::function<int()> &body);
