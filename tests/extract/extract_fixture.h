// Helpers for whole-extraction tests: a scratch folder, archives made by the
// creator or built by hand, and a front end that answers as a test says.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "crypt/crc32.h"
#include "archive_writer.h"
#include "extract/extract_session.h"
#include "platform/error_sink.h"
#include "platform/name_capacity.h"
#include "platform/run_services.h"
#include "platform/run_status.h"
#include "platform/ui_ops.h"

namespace kav_test {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

inline std::string Noise(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  for (auto& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

// A front end that records the log and answers prompts from queues.
class ScriptedUi : public kav::SilentInterface {
 public:
  void AppendLog(const char* text, bool isError) override {
    (isError ? errors : lines).push_back(text);
  }
  bool AskPassword(kav::PasswordKind, const char*) override {
    passwordAsked++;
    if (!passwords.empty()) {
      password = passwords.front();
      passwords.pop_front();
    }
    if (password.empty()) {
      kav::Status().Cancel();
      return false;
    }
    return kav::Password().Set(password.data(), password.size());
  }
  kav::ReplaceChoice ShowReplacePrompt(const char*, uint64_t, uint32_t) override {
    replaceAsked++;
    if (replies.empty()) return kav::ReplaceChoice::Cancel;
    auto r = replies.front();
    replies.pop_front();
    return r;
  }
  bool ShowRenamePrompt(char* name, size_t capacity) override {
    if (renameTo.empty()) return false;
    std::strncpy(name, renameTo.c_str(), capacity - 1);
    name[capacity - 1] = 0;
    return true;
  }

  std::vector<std::string> lines, errors;
  std::string password;
  std::deque<std::string> passwords;  // answers in turn, then `password`
  std::deque<kav::ReplaceChoice> replies;
  std::string renameTo;
  int passwordAsked = 0;
  int replaceAsked = 0;
};

// A scratch folder with an input tree, an output folder and the archive.
// The status and password of one extraction, fresh for each.
struct TestRun {
  kav::RunRecord<kav::RunStatus> status;
  kav::RunRecord<kav::PasswordHolder> password;
};

class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/kav-extract.XXXXXX";
    root = mkdtemp(pattern);
    fs::create_directories(root / "in");
    fs::create_directories(root / "out");
  }
  ~Scratch() {
    std::error_code ec;
    fs::current_path("/", ec);
    fs::remove_all(root, ec);
  }
  fs::path In(const std::string& rel) const { return root / "in" / rel; }
  fs::path Out(const std::string& rel) const { return root / "out" / rel; }
  std::string Archive() const { return (root / "test.kav").string(); }

  // Packs everything under in/ with the creator.
  void Pack(kavpack::CreateOptions options) {
    options.output = Archive();
    options.baseDir = (root / "in").string();
    if (options.inputs.empty()) {
      for (const auto& e : fs::directory_iterator(root / "in"))
        options.inputs.push_back(e.path().filename().string());
      std::sort(options.inputs.begin(), options.inputs.end());
    }
    options.reproducible = true;
    kavpack::CreateArchive(options, [](const std::string&) {});
  }

  // Extracts the archive into out/ the way the module does; returns the
  // exit code the run would end with.
  int Extract(ScriptedUi& ui) {
    NewRun();
    kav::FrontEndScope front(&ui);
    fs::current_path(root / "out");
    kav::ExtractAllFrom(Archive().c_str());
    fs::current_path(root);
    return kav::g_errors.processResult;
  }

  // A fresh run for the next extraction; the last one stays readable.
  TestRun& NewRun() {
    run.reset();
    run = std::make_unique<TestRun>();
    return *run;
  }

  fs::path root;
  std::unique_ptr<TestRun> run;
};

// Builds a stored archive by hand, for names and headers the creator would
// never write.
class HandArchive {
 public:
  HandArchive() {
    const uint8_t marker[] = {'K', 'a', 'v', '!', 0x1A, 0x07, 0x00};
    bytes.assign(marker, marker + sizeof marker);
    std::vector<uint8_t> main = {0x73, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0};
    Block(main);
  }
  // A stored file entry (or a folder when content is null).
  void Entry(const std::string& name, const std::string* content, uint16_t flags = 0,
             uint32_t attributes = 0x20, uint8_t version = 29, uint8_t method = 0x30) {
    uint32_t size = content ? static_cast<uint32_t>(content->size()) : 0;
    uint32_t crc = content ? kav::Crc32(content->data(), content->size()) : 0;
    if (!content) {
      flags |= 0xE0;
      attributes = 0x10;
    }
    std::vector<uint8_t> h;
    h.push_back(0x74);
    Put16(h, static_cast<uint16_t>(flags | 0x8000));
    Put16(h, static_cast<uint16_t>(32 + name.size()));
    Put32(h, size);
    Put32(h, size);
    h.push_back(2);  // Windows host
    Put32(h, crc);
    Put32(h, 0x5A8C6000);  // 2025-04-12 12:00:00
    h.push_back(version);
    h.push_back(method);
    Put16(h, static_cast<uint16_t>(name.size()));
    Put32(h, attributes);
    h.insert(h.end(), name.begin(), name.end());
    Block(h);
    if (content) bytes.insert(bytes.end(), content->begin(), content->end());
  }
  void End() {
    std::vector<uint8_t> e = {0x7B, 0x00, 0x00, 7, 0};
    Block(e);
  }
  void Save(const std::string& path) const {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::vector<uint8_t> bytes;

 private:
  static void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
  }
  static void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; i++) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
  }
  // body: type byte onwards; the CRC-16 goes in front.
  void Block(const std::vector<uint8_t>& body) {
    uint16_t crc = static_cast<uint16_t>(kav::Crc32(body.data(), body.size()));
    Put16(bytes, crc);
    bytes.insert(bytes.end(), body.begin(), body.end());
  }
};

}  // namespace kav_test
