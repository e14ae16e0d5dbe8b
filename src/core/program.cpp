#include "core/program.h"

#include "core/transfers.h"
#include "host/dos_errors.h"

namespace velomar {

void Raise(Program& p, int code) {
  if (p.inErrorHandler || !p.errorHandler) {
    std::string name = dos::NameOf(code);
    throw FatalFailure{code, "error " + std::to_string(code) + (name.empty() ? "" : " (" + name + ")") +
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
