// tulix-list: the program entry and its keyword table.
#include "common/config.h"
#include "common/frame.h"
#include "common/tokens.h"

namespace {

const ProgramInfo kProgram = {"tulix-list", "Usage: tulix-list [options]", "/etc/fido/tulix/list.cfg",
                              SrifOption::kNone, LogLocking::kLocked, UnknownWord::kSetting};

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
