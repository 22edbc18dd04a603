// A job of several processes as one test sees it: the other processes'
// messages are given texts, handed to the stage's tasks as a real job would
// hand them over. Header only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/parallel.h"

namespace testutil {

// Leading: every task's result is texts[t], taken back and emitted in task
// order. Not leading: the leading process hands out texts[t] as task t's
// text (the tasks are not worked).
class ScriptedContext : public ParallelContext {
 public:
  ScriptedContext(bool leads, std::vector<std::string> texts) : leads_(leads), texts_(std::move(texts)) {}
  bool Leads() const override { return leads_; }
  bool Run(const SharedTasks_& tasks) override {
    if (!leads_) {
      for (size_t t = 0; t < texts_.size(); t++) tasks.takeTask(static_cast<int>(t), texts_[t]);
      return true;
    }
    for (int t = 0; t < tasks.count; t++) {
      tasks.takeResult(t, texts_.at(static_cast<size_t>(t)));
      if (!tasks.emit(t)) return false;
    }
    return true;
  }

 private:
  bool leads_;
  std::vector<std::string> texts_;
};

// Ways a message of two or more fields separated by spaces arrives
// damaged: empty, its last field lost, a field too many, its second field
// no number, junk glued to its end.
inline std::vector<std::string> GarbledMessages(const std::string& valid) {
  const size_t second = valid.find(' ');
  const size_t third = valid.find(' ', second + 1);
  return {"",
          valid.substr(0, valid.rfind(' ')),
          valid + " 7",
          valid.substr(0, second) + " x" + (third == std::string::npos ? "" : valid.substr(third)),
          valid + "x"};
}

}  // namespace testutil
