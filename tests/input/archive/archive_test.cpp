// Archives made at test time by zip, tar and python3's zipfile and gzip modules, read through the
// archive index and its member readers.
#include <gtest/gtest.h>

#include <zlib.h>

#include <thread>

#include "input/archive/archive.h"
#include "input/archive/internal/inflate.h"
#include "input/archive/path_forms.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::input::archive {
namespace {

namespace fs = std::filesystem;
using test::pattern_bytes;
using test::read_file_text;
using test::run_tool;
using test::write_file;

std::string as_string(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

std::string read_all(MediaReader& reader) {
    std::string out;
    std::uint8_t buffer[7000];
    while (true) {
        auto n = reader.read(buffer);
        EXPECT_TRUE(n) << n.error().text();
        if (!n || *n == 0) return out;
        out.append(reinterpret_cast<const char*>(buffer), *n);
    }
}

std::string read_at(MediaReader& reader, std::uint64_t position, std::size_t size) {
    EXPECT_TRUE(seek_to(reader, position));
    std::string out(size, '\0');
    auto got = read_exact(reader, std::span(reinterpret_cast<std::uint8_t*>(out.data()), size));
    EXPECT_TRUE(got) << got.error().text();
    return out;
}

class ArchiveFiles : public ::testing::Test {
protected:
    fs::path at(const std::string& name) const { return dir_.path() / name; }
    test::TempDir dir_;
};

TEST_F(ArchiveFiles, ZipMembersStoredDeflatedAndZip64ReadWhole) {
    const std::string picture = pattern_bytes(300'000);
    const std::string text(200'000, 'x');
    write_file(at("src/a/b.jpg"), picture);
    write_file(at("src/notes.txt"), text);
    ASSERT_TRUE(run_tool({"zip", "-r", "-X", "../pics.zip", "a", "notes.txt"}, at("src")));
    ASSERT_TRUE(run_tool({"zip", "-r", "-X", "-fz", "../big64.zip", "a", "notes.txt"}, at("src")));
    ASSERT_TRUE(run_tool({"zip", "-r", "-X", "-0", "../stored.zip", "a"}, at("src")));

    for (const char* name : {"pics.zip", "big64.zip", "stored.zip"}) {
        SCOPED_TRACE(name);
        auto bytes = read_file_bytes(at(name) / "a" / "b.jpg");
        ASSERT_TRUE(bytes) << bytes.error().text();
        EXPECT_EQ(as_string(*bytes), picture);
        EXPECT_EQ(virtual_file_len(at(name) / "a/b.jpg").value_or(0), picture.size());
        EXPECT_TRUE(entry_path_is_file(at(name) / "a/b.jpg"));
        EXPECT_FALSE(entry_path_is_file(at(name) / "a"));
    }
    auto text_bytes = read_file_bytes(at("pics.zip/notes.txt"));
    ASSERT_TRUE(text_bytes);
    EXPECT_EQ(as_string(*text_bytes), text);

    // ASCII case is ignored on the second try; a missing member names both paths.
    EXPECT_TRUE(read_file_bytes(at("pics.zip/A/B.JPG")));
    auto missing = read_file_bytes(at("pics.zip/a/c.jpg"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(missing.error().text(), "a/c.jpg is not in " + at("pics.zip").string());
}

TEST_F(ArchiveFiles, DeflatedZipMemberSeeksBackToTheSameBytes) {
    const std::string content = pattern_bytes(3'500'000, 7);
    write_file(at("src/clip.bin"), content);
    ASSERT_TRUE(run_tool({"zip", "-X", "../clip.zip", "clip.bin"}, at("src")));
    auto reader = open_media_reader(at("clip.zip/clip.bin"));
    ASSERT_TRUE(reader) << reader.error().text();
    EXPECT_EQ(read_all(**reader), content);
    for (std::uint64_t position : {3'000'000ull, 1'200'000ull, 5ull, 2'999'999ull}) {
        EXPECT_EQ(read_at(**reader, position, 1000), content.substr(position, 1000)) << position;
    }
    auto end = (*reader)->seek(SeekOrigin::End, -10);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, content.size() - 10);
    ASSERT_TRUE((*reader)->seek(SeekOrigin::Start, 0));
    auto before = (*reader)->seek(SeekOrigin::Current, -1);
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error().text(), "seek before the start of the member");
    ASSERT_TRUE((*reader)->seek(SeekOrigin::Start, 1 << 30));
    std::uint8_t byte[1];
    EXPECT_EQ((*reader)->read(byte).value_or(99), 0u);
}

TEST_F(ArchiveFiles, TarGzMemberReadsAndSeeksBackAcrossCheckpoints) {
    const std::string first = pattern_bytes(2'500'000, 3);
    const std::string second = pattern_bytes(1'700'000, 4);
    write_file(at("src/pages/one.bin"), first);
    write_file(at("src/pages/two.bin"), second);
    ASSERT_TRUE(run_tool({"tar", "czf", "../book.tar.gz", "pages"}, at("src")));

    auto bytes = read_file_bytes(at("book.tar.gz/pages/two.bin"));
    ASSERT_TRUE(bytes) << bytes.error().text();
    EXPECT_EQ(as_string(*bytes), second);

    auto reader = open_media_reader(at("book.tar.gz/pages/one.bin"));
    ASSERT_TRUE(reader) << reader.error().text();
    const std::string head = read_at(**reader, 2'000'000, 100'000);
    EXPECT_EQ(head, first.substr(2'000'000, 100'000));
    // Back by one byte, then far back: the bytes read again are those of the first read.
    EXPECT_EQ(read_at(**reader, 2'000'000 - 1, 100'001), first.substr(2'000'000 - 1, 100'001));
    EXPECT_EQ(read_at(**reader, 2'000'000, 100'000), head);
    EXPECT_EQ(read_at(**reader, 10, 50), first.substr(10, 50));

    // Listing decoded the whole stream once and left checkpoints along it.
    auto archive = open_archive(at("book.tar.gz"));
    ASSERT_TRUE(archive);
    const auto& member = (*archive)->members.front();
    EXPECT_GE(std::get<InStream>(member.data).stream->checkpoint_count(), 3u);
}

TEST_F(ArchiveFiles, TwoThreadsReadTwoMembersOfOneTarGz) {
    const std::string a = pattern_bytes(2'000'000, 11), b = pattern_bytes(2'000'000, 12);
    write_file(at("src/a.bin"), a);
    write_file(at("src/b.bin"), b);
    ASSERT_TRUE(run_tool({"tar", "czf", "../pair.tgz", "a.bin", "b.bin"}, at("src")));
    std::string got_a, got_b;
    std::thread ta([&] { got_a = as_string(read_file_bytes(at("pair.tgz/a.bin")).value_or(Bytes{})); });
    std::thread tb([&] { got_b = as_string(read_file_bytes(at("pair.tgz/b.bin")).value_or(Bytes{})); });
    ta.join();
    tb.join();
    EXPECT_EQ(got_a, a);
    EXPECT_EQ(got_b, b);
}

TEST_F(ArchiveFiles, TarNameFormsOfGnuPaxAndUstar) {
    const std::string long_name(150, 'n');
    write_file(at("src/" + long_name + ".jpg"), "long");
    write_file(at("src/photos/2020/deeply/nested/folder/with/a/rather/long/path/that/needs/a/prefix/here/a.jpg"),
               "prefixed");
    ASSERT_TRUE(run_tool({"tar", "--format=gnu", "-cf", "../gnu.tar", long_name + ".jpg"}, at("src")));
    ASSERT_TRUE(run_tool({"tar", "--format=pax", "-cf", "../pax.tar", long_name + ".jpg"}, at("src")));
    ASSERT_TRUE(run_tool({"tar", "--format=ustar", "-cf", "../ustar.tar", "./photos"}, at("src")));
    for (const char* name : {"gnu.tar", "pax.tar"}) {
        auto archive = open_archive(at(name));
        ASSERT_TRUE(archive) << archive.error().text();
        ASSERT_EQ((*archive)->members.size(), 1u);
        EXPECT_EQ((*archive)->members[0].name, long_name + ".jpg");
    }
    auto ustar = open_archive(at("ustar.tar"));
    ASSERT_TRUE(ustar) << ustar.error().text();
    ASSERT_EQ((*ustar)->members.size(), 1u);
    EXPECT_EQ((*ustar)->members[0].name,
              "photos/2020/deeply/nested/folder/with/a/rather/long/path/that/needs/a/prefix/here/a.jpg");
    EXPECT_EQ(as_string(read_file_bytes(at("ustar.tar") / (*ustar)->members[0].name).value_or(Bytes{})), "prefixed");
}

TEST_F(ArchiveFiles, GzipMemberNameLengthAndCutShortStream) {
    const std::string content = pattern_bytes(500'000, 5);
    write_file(at("notes.txt.GZ.src"), content);
    ASSERT_TRUE(run_tool({"python3", "-c",
                          "import gzip,sys\n"
                          "d=open(sys.argv[1],'rb').read()\n"
                          "with open(sys.argv[2],'wb') as o:\n"
                          "  f=gzip.GzipFile(filename='', mode='wb', fileobj=o, mtime=0); f.write(d); f.close()\n"
                          "with open(sys.argv[3],'wb') as o:\n"
                          "  f=gzip.GzipFile(filename='dir/a.txt', mode='wb', fileobj=o, mtime=0); f.write(d); f.close()\n",
                          at("notes.txt.GZ.src").string(), at("notes.txt.GZ").string(), at("named.gz").string()}));
    auto plain = open_archive(at("notes.txt.GZ"));
    ASSERT_TRUE(plain) << plain.error().text();
    ASSERT_EQ((*plain)->members.size(), 1u);
    EXPECT_EQ((*plain)->members[0].name, "notes.txt");
    EXPECT_FALSE((*plain)->members[0].size.has_value());
    auto named = open_archive(at("named.gz"));
    ASSERT_TRUE(named);
    EXPECT_EQ((*named)->members[0].name, "a.txt");

    auto reader = open_media_reader(at("notes.txt.GZ/notes.txt"));
    ASSERT_TRUE(reader);
    auto* member = dynamic_cast<MemberReader*>(reader->get());
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->len().value_or(0), content.size());
    EXPECT_EQ(member->len().value_or(0), content.size());  // now from the stored total
    EXPECT_EQ(read_at(**reader, content.size() - 10, 10), content.substr(content.size() - 10));

    // Cut short: the compressed data ends before the stream does.
    const std::string whole = read_file_text(at("named.gz"));
    write_file(at("cut.gz"), whole.substr(0, whole.size() / 2));
    auto cut = read_file_bytes(at("cut.gz/a.txt"));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, ErrorKind::UnexpectedEof);
    EXPECT_NE(cut.error().text().find("compressed data ends before the stream does"), std::string::npos)
        << cut.error().text();
}

TEST_F(ArchiveFiles, DecompressionBombIsRefused) {
    // A gzip of a few hundred kilobytes that expands past the whole-read cap.
    {
        gzFile out = gzopen(at("bomb.gz").c_str(), "wb6");
        ASSERT_NE(out, nullptr);
        const std::string zeros(1 << 20, '\0');
        for (std::uint64_t written = 0; written <= kWholeReadCapBytes; written += zeros.size()) {
            ASSERT_EQ(gzwrite(out, zeros.data(), static_cast<unsigned>(zeros.size())), static_cast<int>(zeros.size()));
        }
        gzclose(out);
    }
    ASSERT_LT(fs::file_size(at("bomb.gz")), 1u << 20);
    auto bytes = read_file_bytes(at("bomb.gz/bomb"));
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().kind, ErrorKind::InvalidData);
    EXPECT_EQ(bytes.error().text(),
              "read " + at("bomb.gz").string() + ": bomb is larger than the 512 MiB a whole read may take");
    // Streaming it is still possible.
    EXPECT_TRUE(open_media_reader(at("bomb.gz/bomb")));
}

TEST_F(ArchiveFiles, ZipOddities) {
    // Data in front of the archive, a backslash in a name, a code page 437 name and a member name
    // that tries to lead out of the archive.
    ASSERT_TRUE(run_tool({"python3", "-c",
                          "import zipfile,sys,struct\n"
                          "p=sys.argv[1]\n"
                          "with zipfile.ZipFile(p+'/odd.zip','w',zipfile.ZIP_DEFLATED) as z:\n"
                          "  z.writestr('dir\\\\file.txt','backslash')\n"
                          "  z.writestr('Q.txt','cp437')\n"
                          "  z.writestr('../evil.txt','escape')\n"
                          "  z.writestr('sub/ok.txt','ok')\n"
                          "d=open(p+'/odd.zip','rb').read().replace(b'Q.txt',b'\\x81.txt')\n"
                          "open(p+'/odd.zip','wb').write(d)\n"
                          "open(p+'/prefixed.zip','wb').write(b'\\0'*100+d)\n",
                          dir_.path().string()}));
    for (const char* name : {"odd.zip", "prefixed.zip"}) {
        SCOPED_TRACE(name);
        auto archive = open_archive(at(name));
        ASSERT_TRUE(archive) << archive.error().text();
        std::vector<std::string> names;
        for (const auto& m : (*archive)->members) names.push_back(m.name);
        EXPECT_EQ(names, (std::vector<std::string>{"dir/file.txt", "ü.txt", "../evil.txt", "sub/ok.txt"}));
        EXPECT_EQ(as_string(read_file_bytes(at(name) / "dir/file.txt").value_or(Bytes{})), "backslash");
        EXPECT_EQ(as_string(read_file_bytes(at(name) / "sub/ok.txt").value_or(Bytes{})), "ok");
        // The top level lists no child named "..".
        auto top = read_dir_entries(at(name));
        ASSERT_TRUE(top);
        std::vector<std::string> children;
        for (const auto& e : *top) children.push_back(e.path.filename().string());
        EXPECT_EQ(children, (std::vector<std::string>{"dir", "ü.txt", "sub"}));
    }
    EXPECT_EQ(list_archive_folder(**open_archive(at("odd.zip")), "sub/../..").size(), 0u);
}

TEST_F(ArchiveFiles, BrokenArchivesGiveTheirReasons) {
    write_file(at("empty.zip"), "");
    write_file(at("short.zip"), std::string("PK\x05\x06", 4) + std::string(10, '\0'));
    write_file(at("notes.rar"), "x");
    write_file(at("junk.tar"), std::string(512, 'j'));
    write_file(at("junk.gz"), "not gzip at all");
    write_file(at("tiny.gz"), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x00\x01\x02", 12));
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"empty.zip", "is not a readable zip archive (no end of central directory)"},
        {"short.zip", "is not a readable zip archive (end of central directory cut short)"},
        {"notes.rar", "is not a readable supported archive (unknown archive extension)"},
        {"junk.tar", "is not a readable tar archive (not a tar header)"},
        {"junk.gz", "is not a readable gzip archive (not gzip)"},
        {"tiny.gz", "is not a readable gzip archive (gzip file cut short)"},
    };
    for (const auto& c : cases) {
        auto archive = open_archive(at(c.name));
        ASSERT_FALSE(archive) << c.name;
        EXPECT_EQ(archive.error().text(), at(c.name).string() + " " + c.reason);
        EXPECT_EQ(archive_error_to_io(archive.error()).kind, ErrorKind::InvalidData);
    }

    // A damaged Deflate block, an encrypted member, an unknown method, a missing local header.
    ASSERT_TRUE(run_tool({"python3", "-c",
                          "import zipfile,sys,os\n"
                          "p=sys.argv[1]\n"
                          "data=os.urandom(1)+bytes(range(256))*400\n"
                          "with zipfile.ZipFile(p+'/d.zip','w',zipfile.ZIP_DEFLATED) as z: z.writestr('m',data)\n"
                          "b=bytearray(open(p+'/d.zip','rb').read())\n"
                          "start=30+1\n"
                          "b[start]=0xff; b[start+1]=0xff; b[start+2]=0xff\n"
                          "open(p+'/damaged.zip','wb').write(b)\n"
                          "b=bytearray(open(p+'/d.zip','rb').read())\n"
                          "c=b.rfind(b'PK\\x01\\x02')\n"
                          "e=bytearray(b); e[c+8]|=1; open(p+'/enc.zip','wb').write(e)\n"
                          "m=bytearray(b); m[c+10]=12; open(p+'/m12.zip','wb').write(m)\n"
                          "h=bytearray(b); h[0]=0; open(p+'/nolocal.zip','wb').write(h)\n",
                          dir_.path().string()}));
    auto damaged = read_file_bytes(at("damaged.zip/m"));
    ASSERT_FALSE(damaged);
    EXPECT_NE(damaged.error().text().find("damaged deflate data (Data)"), std::string::npos) << damaged.error().text();
    EXPECT_EQ(read_file_bytes(at("enc.zip/m")).error().text(), "m is encrypted");
    EXPECT_EQ(read_file_bytes(at("m12.zip/m")).error().text(),
              "m is compressed with method 12, which this build does not read");
    EXPECT_EQ(read_file_bytes(at("nolocal.zip/m")).error().text(),
              at("nolocal.zip").string() + " is not a readable zip archive (local header expected)");
}

TEST_F(ArchiveFiles, CacheKeepsFourArchivesAndNoticesChanges) {
    for (int i = 0; i < 5; ++i) {
        write_file(at("src/f.txt"), std::to_string(i));
        ASSERT_TRUE(run_tool({"zip", "-X", "../" + std::to_string(i) + ".zip", "f.txt"}, at("src")));
    }
    auto first = open_archive(at("0.zip"));
    ASSERT_TRUE(first);
    EXPECT_EQ(open_archive(at("0.zip"))->get(), first->get());
    for (int i = 1; i < 5; ++i) ASSERT_TRUE(open_archive(at(std::to_string(i) + ".zip")));
    EXPECT_NE(open_archive(at("0.zip"))->get(), first->get());  // pushed out by the fifth

    auto again = open_archive(at("0.zip"));
    fs::last_write_time(at("0.zip"), fs::last_write_time(at("0.zip")) + std::chrono::seconds(5));
    EXPECT_NE(open_archive(at("0.zip"))->get(), again->get());
}

TEST(ArchiveKindOfPath, Endings) {
    EXPECT_EQ(archive_kind_of_path(fs::path("a.ZIP")), ArchiveKind::Zip);
    EXPECT_EQ(archive_kind_of_path(fs::path("a.cbz")), ArchiveKind::Zip);
    EXPECT_EQ(archive_kind_of_path(fs::path("a.tar")), ArchiveKind::Tar);
    EXPECT_EQ(archive_kind_of_path(fs::path("a.tar.gz")), ArchiveKind::TarGz);
    EXPECT_EQ(archive_kind_of_path(fs::path("a.tgz")), ArchiveKind::TarGz);
    EXPECT_EQ(archive_kind_of_path(fs::path("a.gz")), ArchiveKind::Gzip);
    EXPECT_EQ(archive_kind_of_path(fs::path("a.mkv")), ArchiveKind::None);
    EXPECT_EQ(archive_kind_of_path(fs::path("/x/y.tar.GZ")), ArchiveKind::TarGz);
    EXPECT_EQ(archive_kind_of_path(fs::path("/x/y.zip/")), ArchiveKind::None);
    EXPECT_EQ(archive_kind_of_path(fs::path("bad\xff.zip")), ArchiveKind::None);
}

}  // namespace
}  // namespace nuvra::input::archive
