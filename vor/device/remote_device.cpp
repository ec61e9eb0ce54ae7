#include "vor/device/remote_device.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vor/device/archive_device.h"
#include "vor/device/device_entry.h"
#include "vor/base/file_status.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/signal_scopes.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

constexpr const char* kShellSearchList[] = {"/usr/ucb/rsh", "/usr/bsd/rsh", "/usr/bin/remsh", "/usr/bin/rcmd",
                                            "/usr/bin/rshl", "/usr/bin/nsh",  "/bin/remsh",     "/bin/rsh"};
constexpr const char* kDefaultShell = "/usr/bin/rsh";
constexpr const char* kDefaultServer = "/etc/rmt";
constexpr unsigned long kMillisecondsToWaitForShell = 2000;

RemoteConnection* connection_of(int fd) {
  int slot = fd - kRemoteDescriptorBase;
  if (slot < 0 || slot >= kRemoteConnectionSlots) return nullptr;
  RemoteConnection& c = archive_device.remote_connections[slot];
  return c.to_shell < 0 ? nullptr : &c;
}

bool is_local(int fd) { return fd < kRemoteDescriptorBase; }

void close_end(int& fd) {
  if (fd >= 0) system_calls.close(fd);
  fd = -1;
}

// True when the shell has ended (and is reaped), waiting at most `milliseconds`.
bool shell_gone(pid_t pid, unsigned long milliseconds) {
  pid_t got = system_calls.waitpid(pid, nullptr, WNOHANG);
  if (got == pid || (got < 0 && errno == ECHILD)) return true;
  if (milliseconds == 0) return false;
  AlarmLimit limit(milliseconds);
  for (;;) {
    got = system_calls.waitpid(pid, nullptr, 0);
    if (got == pid || (got < 0 && errno == ECHILD)) return true;
    if (got < 0 && errno == EINTR && !limit.expired()) continue;
    return false;
  }
}

// Both pipe ends closed, the shell stopped: SIGTERM, SIGHUP, SIGINT and
// SIGKILL in turn until it has gone, each checked at once and again after
// two seconds.
void drop_connection(RemoteConnection& c) {
  int saved = errno;
  close_end(c.from_shell);
  close_end(c.to_shell);
  if (c.shell_pid > 0) {
    for (int s : {SIGTERM, SIGHUP, SIGINT, SIGKILL}) {
      if (system_calls.kill(c.shell_pid, s) != 0 && errno == ESRCH) break;
      if (shell_gone(c.shell_pid, 0) || shell_gone(c.shell_pid, kMillisecondsToWaitForShell)) break;
    }
  }
  c.shell_pid = 0;
  errno = saved;
}

int drop_with_eio(RemoteConnection& c) {
  drop_connection(c);
  errno = EIO;
  return -1;
}

// Sends a request (and the data of a write) with SIGPIPE ignored; a failed
// send drops the connection.
bool send_request(RemoteConnection& c, const std::string& request, const void* data = nullptr,
                  size_t count = 0) {
  SignalDisposition pipe_ignored(SIGPIPE, SIG_IGN);
  bool sent = write_all(c.to_shell, request.data(), request.size()) &&
              (count == 0 || write_all(c.to_shell, static_cast<const char*>(data), count));
  if (!sent) drop_with_eio(c);
  return sent;
}

// One line up to "\n" (not kept); leading blanks skipped when asked.  False
// at the end of input or when the line reaches `limit` characters.
bool read_line(int fd, std::string* line, std::size_t limit, bool skip_blanks) {
  line->clear();
  char byte = 0;
  for (;;) {
    if (!read_one_byte(fd, &byte)) return false;
    if (byte == '\n') return true;
    if (skip_blanks && line->empty() && (byte == ' ' || byte == '\t')) continue;
    line->push_back(byte);
    if (line->size() >= limit) return false;
  }
}

// The decimal number after the reply letter; false when it is not one.
bool parse_number(const std::string& text, long* number) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *number = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && end != text.c_str() && *end == '\0';
}

// Reads the reply to a request: its result (>= 0), or -1 with errno set.
long read_reply(RemoteConnection& c) {
  std::string line;
  if (!read_line(c.from_shell, &line, kRemoteStatusLineMax, true)) return drop_with_eio(c);
  long number = 0;
  char letter = line[0];
  if (letter != 'A' && letter != 'E' && letter != 'F') return drop_with_eio(c);
  if (!parse_number(line.substr(1), &number) || number < 0) return drop_with_eio(c);
  if (letter == 'A') return number;
  std::string error_text;
  if (!read_line(c.from_shell, &error_text, kRemoteErrorTextMax, false)) return drop_with_eio(c);
  if (letter == 'F') drop_connection(c);
  // A failure always carries an error number: one the server cannot give
  // (0, or past any errno) stands as an I/O error.
  errno = number > 0 && number < kLargestErrorNumber ? static_cast<int>(number) : EIO;
  return -1;
}

// Reads exactly `count` bytes; false at an early end.
bool read_exactly(int fd, char* buffer, size_t count) {
  while (count > 0) {
    ssize_t got = system_calls.read(fd, buffer, count);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}

// In the child: the pipes as standard input and output, default signal
// dispositions, the real user and group, then the shell.
[[noreturn]] void become_remote_shell(const int to_shell[2], const int from_shell[2],
                                      const std::vector<std::string>& arguments, const std::string& shell) {
  system_calls.dup2(to_shell[0], 0);
  system_calls.dup2(from_shell[1], 1);
  for (int fd : {to_shell[0], to_shell[1], from_shell[0], from_shell[1]}) {
    if (fd > 1) system_calls.close(fd);
  }
  struct sigaction default_action{};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int s : {SIGCHLD, SIGTERM, SIGQUIT, SIGINT, SIGHUP, SIGPIPE, SIGALRM})
    system_calls.sigaction(s, &default_action, nullptr);
  system_calls.setgid(run_options().real_gid);
  system_calls.setuid(run_options().real_uid);
  std::vector<std::string> copies = arguments;
  std::vector<char*> pointers;
  for (std::string& argument : copies) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  system_calls.execv(shell.c_str(), pointers.data());
  report_message(187, shell);
  _exit(1);
}

std::string text_or(const KeywordText& text, const char* fallback) {
  return text && !text->empty() ? *text : std::string(fallback);
}

// The shell for the run, searched once; "" when none is executable.
const std::string& run_remote_shell() {
  std::string& shell = archive_device.remote_shell;
  if (shell.empty()) {
    if (std::optional<std::string> found = find_remote_shell(text_or(device_entry.rmtsh, kDefaultShell)))
      shell = *found;
  }
  return shell;
}

void log_connection(const std::string& name, const RemoteName& parts, const std::string& server,
                    const std::string& shell) {
  if (archive_device.remote_name_logged == name) return;
  archive_device.remote_name_logged = name;
  const std::string& user = parts.user.empty() ? run_options().user_name : parts.user;
  report_message(186, parts.path, server, user, parts.host, shell);
}

// Starts the shell with the server on a free slot; the slot, or -1.
int connect(const std::string& name, const RemoteName& parts) {
  int slot = 0;
  while (slot < kRemoteConnectionSlots && archive_device.remote_connections[slot].to_shell >= 0) ++slot;
  if (slot == kRemoteConnectionSlots) {
    errno = EMFILE;
    return -1;
  }
  const std::string& shell = run_remote_shell();
  if (shell.empty()) {
    report_message(188);
    errno = ENOENT;
    return -1;
  }
  std::string server = text_or(device_entry.rmtsvr, kDefaultServer);
  int to_shell[2] = {-1, -1};
  int from_shell[2] = {-1, -1};
  if (system_calls.pipe(to_shell) != 0) return -1;
  if (system_calls.pipe(from_shell) != 0) {
    int saved = errno;
    close_end(to_shell[0]);
    close_end(to_shell[1]);
    errno = saved;
    return -1;
  }
  log_connection(name, parts, server, shell);
  std::vector<std::string> arguments = remote_shell_arguments(shell, parts, server);
  flush_listing();  // what the run listed comes before anything the shell says
  pid_t pid = system_calls.fork();
  if (pid == 0) become_remote_shell(to_shell, from_shell, arguments, shell);
  int saved = errno;
  close_end(to_shell[0]);
  close_end(from_shell[1]);
  RemoteConnection& c = archive_device.remote_connections[slot];
  c.to_shell = to_shell[1];
  c.from_shell = from_shell[0];
  c.shell_pid = pid > 0 ? pid : 0;
  if (pid < 0) {
    report_message(24);
    drop_connection(c);
    errno = saved;
    return -1;
  }
  // Later children (other shells, commands) must not hold these ends open.
  system_calls.fcntl(c.to_shell, F_SETFD, FD_CLOEXEC);
  system_calls.fcntl(c.from_shell, F_SETFD, FD_CLOEXEC);
  return slot;
}

}  // namespace

std::optional<RemoteName> split_remote_name(const std::string& name) {
  if (!names_remote_device(name)) return std::nullopt;
  std::size_t colon = name.find(':');
  RemoteName parts;
  std::string before = name.substr(0, colon);
  std::size_t at = before.find('@');
  if (at != std::string::npos) {
    parts.user = before.substr(0, std::min(at, kRemoteUserMax));
    before.erase(0, at + 1);
  }
  parts.host = before.substr(0, kRemoteHostMax);
  parts.path = name.substr(colon + 1, kRemotePathMax);
  return parts;
}

std::optional<std::string> find_remote_shell(const std::string& preferred) {
  if (system_calls.access(preferred.c_str(), X_OK) == 0) return preferred;
  for (const char* candidate : kShellSearchList) {
    if (system_calls.access(candidate, X_OK) == 0) return std::string(candidate);
  }
  return std::nullopt;
}

std::vector<std::string> remote_shell_arguments(const std::string& shell, const RemoteName& name,
                                                const std::string& server) {
  std::size_t slash = shell.rfind('/');
  std::vector<std::string> arguments{slash == std::string::npos ? shell : shell.substr(slash + 1), name.host};
  if (!name.user.empty()) {
    arguments.emplace_back("-l");
    arguments.push_back(name.user);
  }
  arguments.push_back(server);
  return arguments;
}

int remote_access(const char* name, int how) {
  return names_remote_device(name) ? 0 : system_calls.access(name, how);
}

// A remote name passes for an existing character device.
int remote_stat(const char* name, struct stat* status) {
  if (!names_remote_device(name)) return system_calls.stat(name, status);
  std::memset(status, 0, sizeof *status);
  status->st_mode = S_IFCHR | 0666;
  return 0;
}

int remote_open(const char* name, int flags, mode_t mode) {
  std::optional<RemoteName> parts = split_remote_name(name);
  if (!parts) {
    report_message(34, "_rmt_open");
    errno = EMFILE;
    return -1;
  }
  int slot = connect(name, *parts);
  if (slot < 0) return -1;
  (void)mode;
  RemoteConnection& c = archive_device.remote_connections[slot];
  if (!send_request(c, "O" + parts->path + "\n" + std::to_string(flags) + "\n")) return -1;
  if (read_reply(c) < 0) {
    // Nobody will close a descriptor that was never handed out.
    int saved = errno;
    drop_connection(c);
    errno = saved;
    return -1;
  }
  return kRemoteDescriptorBase + slot;
}

int remote_close(int fd) {
  if (is_local(fd)) return system_calls.close(fd);
  RemoteConnection* c = connection_of(fd);
  if (!c) {
    errno = EBADF;
    return -1;
  }
  if (!send_request(*c, "C\n")) return -1;
  long result = read_reply(*c);
  int saved = errno;
  drop_connection(*c);
  errno = saved;
  return result < 0 ? -1 : static_cast<int>(result);
}

ssize_t remote_read(int fd, void* buffer, size_t count) {
  if (is_local(fd)) return system_calls.read(fd, buffer, count);
  RemoteConnection* c = connection_of(fd);
  if (!c) {
    errno = EBADF;
    return -1;
  }
  if (!send_request(*c, "R" + std::to_string(count) + "\n")) return -1;
  long result = read_reply(*c);
  if (result < 0) return -1;
  // More than was asked for would not fit the caller's buffer.
  if (static_cast<size_t>(result) > count) return drop_with_eio(*c);
  if (!read_exactly(c->from_shell, static_cast<char*>(buffer), static_cast<size_t>(result)))
    return drop_with_eio(*c);
  return result;
}

ssize_t remote_write(int fd, const void* buffer, size_t count) {
  if (is_local(fd)) return system_calls.write(fd, buffer, count);
  RemoteConnection* c = connection_of(fd);
  if (!c) {
    errno = EBADF;
    return -1;
  }
  if (!send_request(*c, "W" + std::to_string(count) + "\n", buffer, count)) return -1;
  long result = read_reply(*c);
  if (result < 0) return -1;
  if (static_cast<size_t>(result) > count) return drop_with_eio(*c);
  return result;
}

// A remote device is not positioned directly (some servers read the seek
// request's numbers in another order): the request is never sent.
off_t remote_lseek(int fd, off_t offset, int whence) {
  if (is_local(fd)) return system_calls.lseek(fd, offset, whence);
  errno = connection_of(fd) ? ESPIPE : EBADF;
  return -1;
}

int remote_eject(int) { return 0; }

int remote_dup(int fd) {
  if (is_local(fd)) return system_calls.dup(fd);
  errno = EOPNOTSUPP;
  return -1;
}

int remote_fcntl(int fd, int command, int argument) {
  if (is_local(fd)) return system_calls.fcntl(fd, command, argument);
  errno = EOPNOTSUPP;
  return -1;
}

int remote_ioctl(int fd, unsigned long) {
  // vor makes no device control call of its own on a local descriptor either.
  errno = is_local(fd) ? ENOTTY : EOPNOTSUPP;
  return -1;
}

DeviceOperations remote_device_operations() {
  return DeviceOperations{remote_access, remote_stat,  remote_open,  remote_close,
                          remote_read,   remote_write, remote_lseek, remote_eject};
}

void drop_remote_connections() {
  for (RemoteConnection& c : archive_device.remote_connections) {
    if (c.to_shell >= 0 || c.from_shell >= 0 || c.shell_pid > 0) drop_connection(c);
  }
}

}  // namespace vor
