// `ptzd --add-user NAME`: puts NAME and a password into the users file, so
// an installer never edits a file of passwords by hand. The file is
// replaced whole (a temporary file in its directory, synced, renamed over
// it), so ptzd never reads half of it and a crash leaves the old one.
#pragma once

#include <unistd.h>

#include <optional>
#include <string>

namespace ptzd {

// Why NAME cannot be a user (empty, a ':' or a control character in it, or
// a leading '#' that would make its line a comment); nothing when it can.
std::optional<std::string> refuse_user_name(const std::string& name);

// The new password from `input`: on a terminal asked twice with echo off
// (the prompts written to that terminal), otherwise one line. Nothing,
// with the reason in `why`, when it is empty, has a control character, the
// two differ or the input ends first.
std::optional<std::string> read_new_password(int input, std::string& why);

struct AddedUser {
  bool replaced = false;  // NAME was in the file already
};

// Adds NAME or replaces its password in the file at `path`, every other
// line (comments too) kept as it was. The file is written at mode 0600. A
// new file is owned by `service_user` when running as root and that user
// exists, else by the caller; an existing file keeps its owner. Throws
// UsersError with the reason.
AddedUser write_user(const std::string& path, const std::string& name, const std::string& password,
                     const std::string& service_user = "ptzd");

// The whole command: checks NAME, reads the password from `input`, writes
// the file and says what it did on standard output (errors on standard
// error). Returns the exit status.
int add_user_command(const std::string& path, const std::string& name, int input = STDIN_FILENO,
                     const std::string& service_user = "ptzd");

}  // namespace ptzd
