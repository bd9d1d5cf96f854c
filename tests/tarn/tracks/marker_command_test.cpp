// Command markers keep their joined text whole, through the project file's
// marker record too, however long it is and whatever characters it holds.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/stream.h"
#include "tracks/marker.h"

namespace {

TEST(MarkerCommandTest, TheJoinedTextStaysWhole) {
  tKVLIST* list = nullptr;
  ASSERT_EQ(MarkerList_Create(&list), S_OK);
  // 4,000 characters with format characters in them: text, never a format.
  std::u16string text = u"URL:http://example.invalid/%s%d$(AppName)";
  text.append(4000 - text.size(), u'x');
  ASSERT_EQ(MarkerList_AddCommand(list, 100, 7, text.c_str()), S_OK);
  EXPECT_EQ(MarkerList_AddCommand(list, 100, 8, (text + u"y").c_str()), E_INVALIDARG);
  ASSERT_EQ(list->count, 1);
  const _kvtarnmarker* m = static_cast<_kvtarnmarker**>(list->items)[0];
  EXPECT_EQ(std::u16string(Marker_GetCommandText(m)), text);
  EXPECT_EQ(m->name[0], 0);

  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  ASSERT_EQ(m->Persist(s, 0), S_OK);
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  LONG index = -1;
  ASSERT_EQ(_kvtarnmarker::Create(s, 0, list, &index), S_OK);
  s->Release();
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(std::u16string(Marker_GetCommandText(static_cast<_kvtarnmarker**>(list->items)[1])), text);
  MarkerList_Destroy(list);
}

}  // namespace
