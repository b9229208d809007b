// tulix-srif: the program entry and its keyword table.
#include "common/config.h"
#include "common/frame.h"
#include "common/tokens.h"

namespace {

const ProgramInfo kProgram = {"tulix-srif", "Usage: tulix-srif [options] -s <SRIF file>", "/etc/fido/tulix/srif.cfg",
                              SrifOption::kRequired, LogLocking::kPlain, UnknownWord::kSetting};

constexpr const char* kKeywords[] = {"LogFile"};

bool HandleSetting(TokenList& tokens, int lineNumber) {
  switch (FindKeyword(kKeywords, tokens.front().text)) {
    case 1:
      return HandleLogFile(tokens, lineNumber);
    default:
      return UnknownKeyword(lineNumber, tokens.front().text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  RunHead head;
  return RunProgram(argc, argv, kProgram, head, {HandleSetting, {}, {}});
}
