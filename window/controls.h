// The window's controls, by identifier: the window makes them, and the
// test driver finds them by the same numbers. The window's class name
// tells it from the message boxes of the same process.
#pragma once

namespace btdx::window::controls {

inline constexpr const wchar_t* kWindowClass = L"btdxProgressWindow";

inline constexpr int kArchiveLine = 101;  // what is done to which archive
inline constexpr int kProgressBar = 102;  // entries done of all (a moving bar when unknown)
inline constexpr int kCurrentEntry = 103; // the entry worked on, its name alone
inline constexpr int kStatusLine = 104;   // counts while working; the outcome at the end
inline constexpr int kProblemList = 105;  // read-only, one problem a line; shown at the end
inline constexpr int kCopyButton = 106;   // copies the problem list to the clipboard
inline constexpr int kCancelButton = 2;   // IDCANCEL: Cancel while working, Close at the end

}  // namespace btdx::window::controls
