// Desktop services for tests: records every message box, beep, wait cursor and
// timer change in order, answers boxes from a queue and lets a test hold keys
// and move the clock.
#pragma once

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop.h"

class CRecordingDesktop : public CDesktop {
 public:
  struct Box {
    std::string text;
    std::string caption;
    unsigned type;
  };

  // What happened, in order: "box:<text>", "beep", "timer:<ms>", "kill-timer",
  // "stop-auto-update", "wait+", "wait-".
  std::vector<std::string> events;
  std::vector<Box> boxes;
  std::deque<int> answers;  // answers for the next boxes; IDOK when empty
  std::set<int> keys;       // virtual keys held down
  int beeps = 0;
  int waitDepth = 0;
  int timerPeriod = 0;  // 0 while timer 1 is killed
  int64_t clock = 0;    // milliseconds; advanced by each Milliseconds() call by clockStep
  int64_t clockStep = 0;
  bool autoUpdate = false;
  int stopAutoUpdateCalls = 0;

  int MessageBox(const std::string& text, const std::string& caption, unsigned type) override {
    boxes.push_back({text, caption, type});
    events.push_back("box:" + text);
    return Show(boxes.back());
  }
  void MessageBeep(unsigned) override {
    ++beeps;
    events.push_back("beep");
  }
  void BeginWaitCursor() override {
    ++waitDepth;
    events.push_back("wait+");
  }
  void EndWaitCursor() override {
    --waitDepth;
    events.push_back("wait-");
  }
  bool IsKeyDown(int vk) override { return keys.count(vk) != 0; }
  void SetTimer1(unsigned periodMs) override {
    timerPeriod = static_cast<int>(periodMs);
    events.push_back("timer:" + std::to_string(periodMs));
  }
  void KillTimer1() override {
    timerPeriod = 0;
    events.push_back("kill-timer");
  }
  int64_t Milliseconds() override {
    int64_t now = clock;
    clock += clockStep;
    return now;
  }
  void ProcessEvents() override {}
  void StopAutoUpdate() override {
    ++stopAutoUpdateCalls;
    if (autoUpdate) events.push_back("stop-auto-update");
    autoUpdate = false;
  }
  bool AutoUpdateOn() override { return autoUpdate; }

  // Called inside MessageBox, before it answers (for re-entry tests).
  void (*onBox)(CRecordingDesktop&) = nullptr;

  // The next answer from the queue, IDOK when it is empty.
  int NextAnswer() {
    if (answers.empty()) return IDOK;
    int a = answers.front();
    answers.pop_front();
    return a;
  }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const Box& b : boxes) texts.push_back(b.text);
    return texts;
  }

 protected:
  // Shows a recorded box and answers it: here nothing is shown, onBox runs and
  // the next answer is given. A desktop on screen shows a real box instead.
  virtual int Show(const Box&) {
    if (onBox) onBox(*this);
    return NextAnswer();
  }
};

// Installs a recording desktop for the lifetime of a scope.
class CScopedRecordingDesktop : public CRecordingDesktop {
 public:
  CScopedRecordingDesktop() : m_previous(SetDesktop(this)) {}
  ~CScopedRecordingDesktop() override { SetDesktop(m_previous); }

 private:
  CDesktop* m_previous;
};
