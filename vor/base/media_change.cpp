#include "vor/base/media_change.h"

#include <cctype>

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

// The next -f device, or "" when the list is used up (it then starts again at
// the first one).
std::string next_cycled_device() {
  if (run_state().next_device_index == 0) first_device();  // the first one is in use
  if (const std::string* next = next_device()) return *next;
  return "";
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
  if (cycling) {
    std::string next = next_cycled_device();
    if (!next.empty()) return next;
    in_use = *first_device();
  }
  if (!global_params.MOUNTCMD.empty() || !global_params.UNMOUNTCMD.empty())
    return in_use != device ? in_use : "";

  report_message(121, volume, in_use, kBell);
  Dialogue dialogue{volume, in_use, ""};
  dialogue.run();
  std::string result = !dialogue.typed.empty() ? dialogue.typed : (in_use != device ? in_use : "");
  if (cycling) {
    state.cycling_discontinued = true;
    run_state().next_device_index = 0;
    report_message(203);
  }
  return result;
}

bool label_typed_at_media_change() { return state.label_typed; }

bool device_cycling_discontinued() { return state.cycling_discontinued; }

void reset_media_change_state() { state = MediaChangeState{}; }

}  // namespace vor
