#include "extract/system_path_rules.h"

#include "platform/files/file.h"
#include "platform/text/code_page.h"
#include "platform/trees/output_folder.h"

namespace btdx::extract {
namespace {

format::NameFault SystemLevelFault(std::string_view level) {
  switch (platform::FaultOfPathLevel(level)) {
    case platform::LevelFault::kNone: break;
    case platform::LevelFault::kParent: return format::NameFault::kLeavesFolder;
    case platform::LevelFault::kDrive: return format::NameFault::kNamesDrive;
    case platform::LevelFault::kStream: return format::NameFault::kNamesStream;
    case platform::LevelFault::kDevice: return format::NameFault::kNamesDevice;
  }
  return format::NameFault::kNone;
}

}  // namespace

platform::NameForm SystemNameForm(format::NameForm form) {
  return form == format::NameForm::kUtf8 ? platform::NameForm::kUtf8 : platform::NameForm::kStoredBytes;
}

format::PathRules SystemPathRules(format::NameForm form) {
  // Stored bytes are read in the system code page, whose double-byte
  // characters may end in the byte of "\"; decoded names are UTF-8.
  const bool doubleByte = form == format::NameForm::kStoredBytes &&
                          platform::SystemCharacterStep() == platform::CharacterStep::kDoubleByteLead;
  return {platform::OutputFolder::SameNameKey(SystemNameForm(form)), &SystemLevelFault,
          platform::PathSeparator(), doubleByte ? &platform::SystemCharacterBytes : nullptr};
}

}  // namespace btdx::extract
