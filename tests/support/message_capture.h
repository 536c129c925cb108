// Captures message boxes in tests instead of showing them.
#pragma once
#include <string>
#include <vector>

struct CapturedBox {
  std::string caption;
  std::string text;
  unsigned buttons;
};

// While alive, every box is recorded and answered with `answer`.
class MessageCapture {
 public:
  explicit MessageCapture(int answer = 1);
  ~MessageCapture();
  std::vector<CapturedBox> boxes;
  int answer;
};
