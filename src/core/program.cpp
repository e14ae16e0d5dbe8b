#include "core/program.h"

#include "core/transfers.h"

namespace velomar {

void Raise(Program& p, int code) {
  if (p.inErrorHandler || !p.errorHandler) {
    throw FatalFailure{code, "error " + std::to_string(code) +
                                 (p.inErrorHandler ? " inside the error handler" : " with no error handler")};
  }
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(p.inErrorHandler);
  p.errorHandler(p, code);
}

}  // namespace velomar
