// Paths of a download's files and its failure texts.
#include "client/engine/download_paths.h"

#include <cstdio>
#include <cstring>

#include "client/engine/records.h"

// The marker of a partial download's name.
static const char kPartialMarker[] = "[Pindo-Share]-";

int BuildDownloadPath(char* out, size_t room, const char* folder, const DownloadRecord& d, int partial) {
  size_t length = std::strlen(folder);
  // The length is tested before the last character is read, so an empty folder also gets a
  // backslash. With folder "C:\down", no subfolder and name "a.zip", the final path is
  // "C:\down\a.zip".
  const char* slash = length && folder[length - 1] == '\\' ? "" : "\\";
  int n;
  if (d.subfolder[0])
    n = std::snprintf(out, room, "%s%s%s\\%s%s", folder, slash, d.subfolder, partial ? kPartialMarker : "", d.fileName);
  else
    n = std::snprintf(out, room, "%s%s%s%s", folder, slash, partial ? kPartialMarker : "", d.fileName);
  // snprintf returns the length it needed without the terminator, so n equal to room is already
  // too long: a room of 260 takes 259 characters. A cut path could name a different file, so the
  // text is emptied instead.
  if (n < 0 || static_cast<size_t>(n) >= room) {
    if (room) out[0] = 0;
    return 0;
  }
  return 1;
}

// Texts shared by both tables.
static const char* CommonErrorText(u32 code) {
  // Null tells the caller to try its own codes or print the number.
  switch (code) {
    case 19: return "파일이 쓰기 금지 돼어 있습니다.";
    case 112: return "하드용량이 부족합니다.";
    case 5: return "액세스 권한이 없습니다.";
    case 32: return "다른 프로그램에서 사용중인 파일입니다.";
    default: return nullptr;
  }
}

void RefusalStatusText(u32 code, char* out, size_t room) {
  const char* text = CommonErrorText(code);
  // Code 2 has a text only for a refusal; WriteErrorStatusText shows it as a number.
  if (!text && code == 2) text = "파일요청 실패-서버가 중지된 상태거나 해당 파일이 없습니다.";
  if (!text && code == 0xFFFFFF) text = "다운로드수 초과(서버) - 잠시후 재전송 하세요.";
  if (!text && code == 0x1000000) text = "접속끊김";
  if (text)
    CopyText(out, room, text);
  else
    std::snprintf(out, room, "파일 오류 입니다. %d", static_cast<int>(code));
}

void WriteErrorStatusText(u32 code, char* out, size_t room) {
  const char* text = CommonErrorText(code);
  if (text)
    CopyText(out, room, text);
  else
    std::snprintf(out, room, "파일 오류 입니다. %d", static_cast<int>(code));
}
