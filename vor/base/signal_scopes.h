// Signal dispositions and the process's one alarm, held for a stretch of code.
//
// A SignalDisposition sets a handler and puts the earlier one back when it
// ends; InterruptsIgnored keeps SIGINT and SIGQUIT away from a dialogue or a
// running command.  An AlarmLimit bounds the slow calls made while it lives:
// when the limit passes, SIGALRM interrupts the call in progress (it fails
// with EINTR) and expired() turns true; the alarm keeps firing every fifth of
// a second after that, so a call that began just as the limit passed is
// interrupted as well.  When the limit ends, the earlier SIGALRM handler and
// what was left of an earlier alarm come back, so limits may nest.
#pragma once

#include <signal.h>
#include <sys/time.h>

namespace vor {

class SignalDisposition {
 public:
  SignalDisposition(int signal_number, void (*handler)(int));
  ~SignalDisposition();
  SignalDisposition(const SignalDisposition&) = delete;
  SignalDisposition& operator=(const SignalDisposition&) = delete;

 private:
  int signal_number_;
  struct sigaction previous_{};
};

// SIGINT and SIGQUIT ignored while it lives.  The run's interrupt watch
// (RunState) is told when the stretch begins and ends, so that another
// process of the run sharing the terminal leaves them to the dialogue or
// command as well.
class InterruptsIgnored {
 public:
  InterruptsIgnored();
  ~InterruptsIgnored();
  InterruptsIgnored(const InterruptsIgnored&) = delete;
  InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

 private:
  SignalDisposition interrupt_{SIGINT, SIG_IGN};
  SignalDisposition quit_{SIGQUIT, SIG_IGN};
};

class AlarmLimit {
 public:
  // A limit of 0 milliseconds is no limit: nothing changes.
  explicit AlarmLimit(unsigned long milliseconds);
  ~AlarmLimit();
  AlarmLimit(const AlarmLimit&) = delete;
  AlarmLimit& operator=(const AlarmLimit&) = delete;

  // True once the limit has passed.
  bool expired() const;

 private:
  unsigned long milliseconds_;
  int outer_expired_ = 0;
  struct sigaction previous_action_{};
  struct itimerval previous_timer_{};
};

}  // namespace vor
