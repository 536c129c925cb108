// A download's partial and final paths, and its status texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/engine/download_paths.h"
#include "client/engine/records.h"

TEST(DownloadPaths, PartialAndFinalFilesFromFolderSubfolderAndName) {
  struct Case {
    const char* folder;
    const char* subfolder;
    const char* partial;
    const char* final;
  } cases[] = {
      {"C:\\Down", "", "C:\\Down\\[Pindo-Share]-clip.avi", "C:\\Down\\clip.avi"},
      {"C:\\Down\\", "", "C:\\Down\\[Pindo-Share]-clip.avi", "C:\\Down\\clip.avi"},
      {"C:\\", "Movies", "C:\\Movies\\[Pindo-Share]-clip.avi", "C:\\Movies\\clip.avi"},
      {"D:\\x", "sub", "D:\\x\\sub\\[Pindo-Share]-clip.avi", "D:\\x\\sub\\clip.avi"},
  };
  DownloadRecord d;
  std::memset(&d, 0, sizeof d);
  CopyText(d.fileName, "clip.avi");
  char out[DOWNLOAD_PATH_ROOM];
  for (const Case& c : cases) {
    CopyText(d.subfolder, c.subfolder);
    ASSERT_EQ(BuildDownloadPath(out, sizeof out, c.folder, d, 1), 1);
    EXPECT_STREQ(out, c.partial);
    ASSERT_EQ(BuildDownloadPath(out, sizeof out, c.folder, d, 0), 1);
    EXPECT_STREQ(out, c.final);
  }
  // A path that does not fit is refused, not cut into another file's name.
  std::string deep(250, 'f');
  CopyText(d.subfolder, "");
  EXPECT_EQ(BuildDownloadPath(out, sizeof out, deep.c_str(), d, 1), 0);
  EXPECT_STREQ(out, "");
}

TEST(DownloadPaths, RefusalAndWriteErrorTexts) {
  struct Case {
    u32 code;
    const char* refusal;
    const char* write;
  } cases[] = {
      {19, "파일이 쓰기 금지 돼어 있습니다.", "파일이 쓰기 금지 돼어 있습니다."},
      {112, "하드용량이 부족합니다.", "하드용량이 부족합니다."},
      {5, "액세스 권한이 없습니다.", "액세스 권한이 없습니다."},
      {32, "다른 프로그램에서 사용중인 파일입니다.", "다른 프로그램에서 사용중인 파일입니다."},
      {2, "파일요청 실패-서버가 중지된 상태거나 해당 파일이 없습니다.", "파일 오류 입니다. 2"},
      {0xFFFFFF, "다운로드수 초과(서버) - 잠시후 재전송 하세요.", "파일 오류 입니다. 16777215"},
      {0x1000000, "접속끊김", "파일 오류 입니다. 16777216"},
      {87, "파일 오류 입니다. 87", "파일 오류 입니다. 87"},
  };
  char out[128];
  for (const Case& c : cases) {
    RefusalStatusText(c.code, out, sizeof out);
    EXPECT_STREQ(out, c.refusal) << c.code;
    WriteErrorStatusText(c.code, out, sizeof out);
    EXPECT_STREQ(out, c.write) << c.code;
  }
}
