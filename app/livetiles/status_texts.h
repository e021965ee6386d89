#pragma once
// The status lines the live data store and the Xûr tracker post on the notification strip.
namespace lark::livetiles::texts {

inline constexpr const char* kDataReceived = "Data Received";
inline constexpr const char* kDownloadingUpdates = "Downloading updates...";
inline constexpr const char* kCleaningCache = "Cleaning Cache";
inline constexpr const char* kUsingCustomData = "Using Custom Data";
inline constexpr const char* kUsingCustomDataXur = "Using Custom Data XUR";
// A downloaded record failed the check.
inline constexpr const char* kCheckDataError = "ERROR CD-12-B";
// No record at all could be provided.
inline constexpr const char* kLiveUpdatesError = "ERROR LU-12-B";

}  // namespace lark::livetiles::texts
