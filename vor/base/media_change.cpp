#include "vor/base/media_change.h"

#include <cctype>
#include <string>
#include <vector>

#include "vor/base/messages.h"
#include "vor/base/operator_replies.h"
#include "vor/base/run_config.h"
#include "vor/base/run_exit.h"
#include "vor/base/global_params.h"

namespace vor {
namespace {

constexpr std::size_t kMaxLabelChars = 62;
constexpr std::size_t kMaxDeviceChars = 1023;
constexpr char kBell = '\a';

struct MediaChangeState {
  bool label_typed = false;
  bool cycling_discontinued = false;
};

MediaChangeState state;

bool cycling_devices() { return run_options().devices.size() >= 2 && !state.cycling_discontinued; }

// Where `volume` (from 1) stands in the -f list, counted from the volume the
// first name holds (volume 1, or the first volume -Q V took).
long listed_position(int volume) {
  long position = static_cast<long>(volume) - 1 - run_state().first_listed_volume;
  return position > 0 ? position : 0;
}

// The -f device of `volume` (from 1): volume v goes to name (v - 1) modulo
// the number of names, whatever volumes were skipped on the way.
const std::string& cycled_device(int volume) {
  const std::vector<std::string>& list = run_options().devices;
  return list[static_cast<std::size_t>(listed_position(volume)) % list.size()];
}

// True when `volume` (from 1) lies past the end of the -f list.
bool device_list_used_up(int volume) {
  return volume > 0 && static_cast<std::size_t>(listed_position(volume)) >= run_options().devices.size();
}

// The dialogue proper, once the operator must be asked.
struct Dialogue {
  int volume;
  std::string current;  // the device shown to the operator
  std::string typed;    // a new device name typed by the operator
  bool creating = run_state().current_mode == 'c';

  char ask() const {
    if (creating && !typed.empty() && !state.label_typed)
      return ask_choice("(C)ontinue  (L)abel", 'C', "CcLl");
    if (creating) return ask_choice("(C)ontinue  (L)abel  (N)ew device  (Q)uit", 'C', "QqCcLlNn");
    return ask_choice("(C)ontinue  (N)ew device  (Q)uit", 'C', "QqCcNn");
  }

  // Takes a label; true when the dialogue goes on.
  bool take_label() {
    report_message(242, volume);
    run_state().label = read_reply(kMaxLabelChars);
    state.label_typed = true;
    return typed.empty();
  }

  // Takes a new device name; true when the dialogue goes on.
  bool take_device() {
    report_message(195, current);
    std::string name = read_reply(kMaxDeviceChars);
    if (!name.empty()) {
      typed = name;
      current = name;
      run_state().archive = name;
    }
    return creating && !state.label_typed;
  }

  void run() {
    for (;;) {
      switch (std::tolower(static_cast<unsigned char>(ask()))) {
        case 'l':
          if (take_label()) continue;
          return;
        case 'n':
          if (take_device()) continue;
          return;
        case 'q':
          report_message(201, "[tty_newmedia]");
          finish_run();
        default:
          return;
      }
    }
  }
};

}  // namespace

std::string media_change(int volume, const std::string& device) {
  std::string in_use = device;
  bool cycling = cycling_devices();
  bool mount_commands = !global_params.MOUNTCMD.empty() || !global_params.UNMOUNTCMD.empty();
  bool used_up = false;
  if (cycling) {
    in_use = cycled_device(volume);
    used_up = device_list_used_up(volume);
    // The same device again (a reload, a failed open) is the operator's to
    // change, as is the first device once the list is used up.
    if (in_use != device && (!used_up || mount_commands)) return in_use;
  }
  if (mount_commands) return in_use != device ? in_use : "";

  report_message(121, volume, in_use, kBell);
  Dialogue dialogue{volume, in_use, ""};
  dialogue.run();
  std::string result = !dialogue.typed.empty() ? dialogue.typed : (in_use != device ? in_use : "");
  if (cycling && used_up) {
    state.cycling_discontinued = true;
    report_message(203);
  }
  return result;
}

bool label_typed_at_media_change() { return state.label_typed; }

bool device_cycling_discontinued() { return state.cycling_discontinued; }

void reset_media_change_state() { state = MediaChangeState{}; }

}  // namespace vor
