/*
 * Holds signal state for the length of a scope: each constructor saves the disposition or timer in
 * force, and the destructor puts it back, so objects must end in reverse order of creation, as
 * automatic objects do. AlarmLimit shares one flag, alarm_expired, with its handler. Each limit
 * saves the enclosing value of that flag and restores it, and it resumes an earlier timer with the
 * time it used taken off. InterruptsIgnored tells the run's interrupt watch, when one is set, only
 * after both dispositions are ignored, and it tells it again before they are restored.
 */
#include "vor/base/signal_scopes.h"

#include "vor/base/run_config.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

// Interval of the repeat alarms after the limit passes, in microseconds.
constexpr long kRepeatMicroseconds = 200000;

// Set by note_alarm and read by expired(); volatile sig_atomic_t lets the handler's store be seen
// by the code it interrupted.
volatile sig_atomic_t alarm_expired = 0;

void note_alarm(int) { alarm_expired = 1; }

long long to_microseconds(const struct timeval& value) {
  return static_cast<long long>(value.tv_sec) * 1000000 + value.tv_usec;
}

struct timeval from_microseconds(long long microseconds) {
  struct timeval value{};
  value.tv_sec = static_cast<time_t>(microseconds / 1000000);
  value.tv_usec = static_cast<suseconds_t>(microseconds % 1000000);
  return value;
}

}  // namespace

SignalDisposition::SignalDisposition(int signal_number, void (*handler)(int))
    : signal_number_(signal_number) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  system_calls.sigaction(signal_number, &action, &previous_);
}

SignalDisposition::~SignalDisposition() { system_calls.sigaction(signal_number_, &previous_, nullptr); }

InterruptsIgnored::InterruptsIgnored() {
  if (run_state().interrupt_watch != nullptr) run_state().interrupt_watch(true);
}

InterruptsIgnored::~InterruptsIgnored() {
  if (run_state().interrupt_watch != nullptr) run_state().interrupt_watch(false);
}

AlarmLimit::AlarmLimit(unsigned long milliseconds) : milliseconds_(milliseconds) {
  if (milliseconds_ == 0) return;
  // Saves the enclosing limit's flag and clears it, so an outer limit that already expired does
  // not make this one look expired at once.
  outer_expired_ = alarm_expired;
  alarm_expired = 0;
  struct sigaction action{};
  action.sa_handler = note_alarm;  // no SA_RESTART: slow calls return EINTR
  sigemptyset(&action.sa_mask);
  system_calls.sigaction(SIGALRM, &action, &previous_action_);
  struct itimerval timer{};
  timer.it_value = from_microseconds(static_cast<long long>(milliseconds_) * 1000);
  timer.it_interval = from_microseconds(kRepeatMicroseconds);
  system_calls.setitimer(ITIMER_REAL, &timer, &previous_timer_);
}

AlarmLimit::~AlarmLimit() {
  if (milliseconds_ == 0) return;
  struct itimerval stopped{}, left{};
  // Stops the timer before the outer handler comes back, so no alarm of this limit reaches it;
  // `left` receives the unused time.
  system_calls.setitimer(ITIMER_REAL, &stopped, &left);
  long long limit = static_cast<long long>(milliseconds_) * 1000;
  // Example: with a limit of 300 ms and 120 ms left, elapsed is 180000 µs. Once the limit has
  // expired, it_value holds part of a repeat interval rather than time left, so elapsed is taken
  // as the whole limit.
  long long elapsed = alarm_expired ? limit : limit - to_microseconds(left.it_value);
  system_calls.sigaction(SIGALRM, &previous_action_, nullptr);
  alarm_expired = outer_expired_;
  long long earlier = to_microseconds(previous_timer_.it_value);
  // No earlier alarm was pending, so the timer stays stopped.
  if (earlier == 0) return;
  // The earlier alarm goes on with what it had left; one that would have
  // fired meanwhile fires at once.
  long long rest = earlier - elapsed;
  struct itimerval restored = previous_timer_;
  // Example: an earlier alarm with 100 ms left, under a limit that used 300 ms, gives rest
  // -200000, which is raised to 1000 µs so that alarm fires about 1 ms later; its interval is kept
  // from previous_timer_.
  restored.it_value = from_microseconds(rest > 1000 ? rest : 1000);
  system_calls.setitimer(ITIMER_REAL, &restored, nullptr);
}

// A zero limit never reports expiry, whatever the shared flag holds from an enclosing limit.
bool AlarmLimit::expired() const { return milliseconds_ != 0 && alarm_expired != 0; }

}  // namespace vor
