/*
 * Tests the download of an installer: the transfer, the progress items, the checksum, the
 * signature and the files left behind. A fake server sends the body, a key generated by the
 * fixture signs it, and the public half is passed in through an environment variable. The download
 * writes to a .part file beside the installer's path, and the tests expect the installer to appear
 * once all checks pass and the part file to be gone in either case. Progress starts with a Total
 * holding the announced length or 0, goes on with growing Downloaded counts and, on success, ends
 * with a Total holding the real size.
 */
#include "data/version.hpp"
#include "data/version/update.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "fakes/http_server.hpp"
#include "fakes/test_ca.hpp"
#include "support/environment.hpp"
#include "version_minisign.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace update = data::version::update;
using fakes::Reply;
using test_support::ScopedVariable;
using update::Downloaded;
using update::DownloadProgress;
using update::Total;
using Kind = update::Error::Kind;
using version_test::Key;
using version_test::SignOptions;

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, std::string_view content) {
  // An output stream does not create missing folders. The stream on the next line is a temporary,
  // closed at the end of its statement, so the content is written when the function returns.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The decoded signature file, changed by `edit`, encoded again.
template <class F>
std::string rewrap(const std::string& field, F edit) {
  // The field must be valid base64, since the decoded value is opened without a test.
  return base::text::base64_encode(edit(*base::text::base64_decode(field)));
}

std::string payload(std::size_t size) {
  std::string out(size, '\0');
  // Gives 0, 131, 11, 142 and so on, as 2 * 131 is 262 and leaves 11. Since 251 is prime, the
  // pattern runs through 251 different bytes before it repeats, so chunks of the sizes used here
  // that get swapped or shifted change the content.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i * 131 % 251);
  return out;
}

struct Outcome {
  base::expected<fs::path, update::Error> result;
  std::vector<DownloadProgress> items;
};

class Download : public testing::Test {
 protected:
  void SetUp() override { fakes::use_test_ca(); }

  // Runs a download with a roomy channel and collects every item it sent, in order.
  Outcome download(const std::string& url, const std::string& checksum,
                   const std::string& signature, std::optional<std::uint64_t> size = std::nullopt) {
    asio::io_context io;
    // Nobody receives while io runs; the items wait in the channel for the loop below.
    auto [sender, receiver] = base::channel::make<DownloadProgress>(io.get_executor(), 256);
    auto done = asio::co_spawn(io, update::download(url, checksum, signature, size, sender),
                               asio::use_future);
    io.run();
    // The run has ended by now, so get does not wait. It rethrows an exception that left the
    // coroutine.
    Outcome out{done.get(), {}};
    while (auto item = receiver.try_receive()) out.items.push_back(*item);
    return out;
  }
  // The checksum and signature are made from body_for_checks and not from the reply, so a test can
  // serve one body and vouch for another.
  Outcome serve(Reply reply, const std::string& body_for_checks) {
    server.route("GET", "/installer", std::move(reply));
    return download(server.url("/installer"), version_test::sha256_hex(body_for_checks),
                    version_test::sign(key, body_for_checks));
  }

  // The order of the members counts: public_key needs key, and both paths need home. The download
  // is not told where to store the file, so installer states the place it must work out by itself.
  test_support::ConfigHome home;
  fakes::HttpServer server;
  Key key = Key::generate();
  ScopedVariable public_key{"CORVANE_UPDATE_PUBLIC_KEY", key.public_text().c_str()};
  fs::path installer = home.folder() / "install" / "corvane-linux-x86_64.appimage";
  fs::path part = installer.string() + ".part";
};

TEST_F(Download, StoresTheVerifiedInstallerWithProgress) {
  const std::string body = payload(70'000);
  // Only the Length framing announces a size, so its first Total is 70000; the other two start
  // with 0 for an unknown length.
  struct Case {
    Reply::Framing framing;
    std::uint64_t first_total;
  } cases[] = {{Reply::Framing::Length, body.size()},
               {Reply::Framing::Chunked, 0},
               {Reply::Framing::Close, 0}};
  for (const auto& c : cases) {
    // Leftovers lie at both paths: the installer must be replaced, and the old part file must be
    // started anew and not continued.
    write_file(installer, "old installer");
    write_file(part, "aborted download");
    Reply reply = Reply::text(200, body, "application/octet-stream");
    reply.framing = c.framing;
    // Under chunked framing the 70000 bytes travel as three chunks of 20000 and one of 10000.
    reply.chunk_size = 20'000;
    auto out = serve(reply, body);
    ASSERT_TRUE(out.result) << out.result.error().text();
    EXPECT_EQ(*out.result, installer);
    EXPECT_EQ(read_file(installer), body);
    EXPECT_FALSE(fs::exists(part));

    ASSERT_GE(out.items.size(), 3u);
    EXPECT_EQ(out.items.front(), DownloadProgress(Total{c.first_total}));
    EXPECT_EQ(out.items.back(), DownloadProgress(Total{body.size()}));
    // Between the two Totals the counts are running sums. Each must exceed the one before, so a
    // step of no bytes is not reported, and the last equals the size of the body.
    std::uint64_t last = 0;
    for (std::size_t i = 1; i + 1 < out.items.size(); ++i) {
      const auto* step = std::get_if<Downloaded>(&out.items[i]);
      ASSERT_TRUE(step) << i;
      EXPECT_GT(step->bytes, last);
      last = step->bytes;
    }
    EXPECT_EQ(last, body.size());
  }
}

// An empty body gives no Downloaded item, just the opening and the closing Total. It still goes
// through the checks: it passes with its own checksum and is refused with that of another body.
TEST_F(Download, EmptyBodyIsCheckedToo) {
  auto out = serve(Reply::text(200, ""), "");
  ASSERT_TRUE(out.result) << out.result.error().text();
  EXPECT_EQ(out.items, (std::vector<DownloadProgress>{Total{0}, Total{0}}));
  EXPECT_EQ(read_file(installer), "");

  auto refused = serve(Reply::text(200, ""), "not empty");
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(refused.result.error().kind, Kind::ChecksumMismatch);
}

TEST_F(Download, ShortBodies) {
  const std::string body = payload(900);
  // The chunked body ends properly after 900 bytes, so the transfer itself succeeds. Only the
  // comparison with the Content-Length sent beside it reveals that 100 bytes are missing.
  Reply lying = Reply::text(200, body);
  lying.framing = Reply::Framing::Chunked;
  lying.headers.push_back({"Content-Length", "1000"});
  auto out = serve(lying, body);
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error(), update::Error::size_mismatch(1000, 900));
  EXPECT_EQ(out.result.error().text(), "download size mismatch: expected 1000 bytes, got 900 bytes");
  EXPECT_FALSE(fs::exists(part));
  // The closing Total stands for success, so here the last count ends the list.
  EXPECT_EQ(out.items.back(), DownloadProgress(Downloaded{900}));

  Reply cut = Reply::text(200, body);
  // Now the connection closes 100 bytes before the announced end. The transfer fails by itself,
  // which makes this a network error and not a size mismatch.
  cut.content_length = 1000;
  cut.close_after = 900;
  out = serve(cut, body);
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error().kind, Kind::Network);
  EXPECT_FALSE(fs::exists(part)) << "a broken download leaves nothing behind";
}

// The release's size bounds the body, whatever the reply announces: a longer one stops as
// soon as it passes the size, before the rest is sent, and one that ends short fails too.
// Without the size the cap setting bounds it, and a smaller announced length: what the
// release record of the service gives, so that a chunked reply cannot fill the disk.
TEST_F(Download, TheReleasesSizeOrTheCapBoundsTheBody) {
  // SIZE is 65536 and CAP twice that, 131072, so the expected value in an error tells which of the
  // two bounds was applied. MORE comes to 4390912 bytes.
  constexpr std::size_t SIZE = 64 * 1024;
  constexpr std::size_t CAP = 2 * SIZE;
  ScopedVariable cap{"CORVANE_UPDATE_MAX_BYTES", std::to_string(CAP).c_str()};
  const std::string installer_bytes = payload(SIZE);
  // Four megabytes past: more than the client holds for a slow reader (a megabyte) and the
  // sockets' buffers, so that a body read to its end shows.
  constexpr std::size_t MORE = SIZE + CAP + (4 << 20);
  struct Case {
    const char* name;
    Reply::Framing framing;
    std::size_t served;
    std::optional<std::uint64_t> size;  // the release's
    std::optional<std::size_t> announced;  // a Content-Length header beside chunked framing
    // The bound that must take effect, which is also the expected value in the size mismatch.
    std::uint64_t limit;
  } cases[] = {
      {"megabytes more, chunked", Reply::Framing::Chunked, MORE, SIZE, {}, SIZE},
      {"megabytes more, its length announced", Reply::Framing::Length, MORE, SIZE, {}, SIZE},
      {"megabytes more, no length", Reply::Framing::Close, MORE, SIZE, {}, SIZE},
      {"short", Reply::Framing::Chunked, SIZE - 100, SIZE, {}, SIZE},
      {"exact", Reply::Framing::Chunked, SIZE, SIZE, {}, SIZE},
      {"no size, chunked", Reply::Framing::Chunked, MORE, {}, {}, CAP},
      {"no size, its length announced past the cap", Reply::Framing::Length, MORE, {}, {}, CAP},
      {"no size, no length", Reply::Framing::Close, MORE, {}, {}, CAP},
      {"no size, chunked, announcing less than the cap", Reply::Framing::Chunked, MORE, {}, SIZE, SIZE},
      {"no size, chunked, within the cap", Reply::Framing::Chunked, SIZE, {}, {}, CAP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A server for each case, so that last_reply_written and open_connections speak of this
    // transfer alone.
    fakes::HttpServer origin;
    // The installer followed by more: a body of any length that starts with it.
    std::string body = installer_bytes + payload(c.served > SIZE ? c.served - SIZE : 0);
    // Cuts the short case down to 65436 bytes; in the other cases the length is right already.
    body.resize(c.served);
    // Sent in pieces of 16 KiB with pauses of 2 ms. MORE makes 268 pieces and so takes about half
    // a second, which leaves a client time to stop before the end.
    Reply reply = Reply::trickle(body, 16 * 1024, std::chrono::milliseconds(2));
    reply.framing = c.framing;
    if (c.announced) reply.headers.push_back({"Content-Length", std::to_string(*c.announced)});
    origin.route("GET", "/installer", reply);
    auto out = download(origin.url("/installer"), version_test::sha256_hex(installer_bytes),
                        version_test::sign(key, installer_bytes), c.size);
    EXPECT_FALSE(fs::exists(part));
    // The highest Downloaded count stands for what went into the file. It must stay within the
    // bound, even though the received count in the error goes beyond it.
    std::uint64_t stored = 0;
    for (const auto& item : out.items)
      if (const auto* step = std::get_if<Downloaded>(&item)) stored = std::max(stored, step->bytes);
    EXPECT_LE(stored, c.limit) << "the file grew past the bound";
    // Two cases serve exactly SIZE bytes and must succeed: the exact one, and the one without a
    // release size that stays within the cap.
    if (c.served == SIZE) {
      EXPECT_TRUE(out.result) << out.result.error().text();
      continue;
    }
    ASSERT_FALSE(out.result);
    const update::Error& error = out.result.error();
    EXPECT_EQ(error.kind, Kind::SizeMismatch) << error.text();
    EXPECT_EQ(error.expected, c.limit);
    if (c.served < SIZE) {
      EXPECT_EQ(error.text(), "download size mismatch: expected 65536 bytes, got 65436 bytes");
      continue;
    }
    EXPECT_GT(error.received, c.limit);
    // Allows the megabyte the client may hold and 256 KiB of slack. For a bound of 65536 this
    // makes 1376256, far less than the 4390912 bytes on offer.
    EXPECT_LE(error.received, c.limit + (1 << 20) + 256 * 1024) << "more than what the client holds past the bound was taken";
    EXPECT_FALSE(origin.last_reply_written()) << "the whole body was sent";
    // The server may notice the closed connection a little after the download has returned, so
    // this waits up to 250 times 20 ms, five seconds in all.
    for (int i = 0; i < 250 && origin.open_connections() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(origin.open_connections(), 0u) << "the transfer runs on";
  }
}

TEST_F(Download, AnAbortedDownloadLeavesNoPartFile) {
  const std::string body = payload(20'000);
  // Twenty pieces, 100 ms apart, take about two seconds, so the abort falls in the middle of the
  // transfer.
  server.route("GET", "/installer", Reply::trickle(body, 1000, std::chrono::milliseconds(100)));
  asio::io_context io;
  auto [sender, receiver] = base::channel::make<DownloadProgress>(io.get_executor(), 256);
  asio::cancellation_signal abort;
  auto done = asio::co_spawn(io,
                             update::download(server.url("/installer"), version_test::sha256_hex(body),
                                              version_test::sign(key, body), std::nullopt, sender),
                             asio::bind_cancellation_slot(abort.slot(), asio::use_future));
  // Runs until the first bytes are written, then aborts where the download waits.
  bool writing = false;
  // Runs one handler at a time so that the channel can be looked at in between, and stops at the
  // first Downloaded item. A result of 0 from run_one means no work is left, which ends the loop
  // if the download finishes early.
  while (!writing && io.run_one()) {
    while (auto item = receiver.try_receive()) writing = writing || std::holds_alternative<Downloaded>(*item);
  }
  ASSERT_TRUE(writing);
  EXPECT_TRUE(fs::exists(part));
  // The cancelled operation completes in the run that follows, so the files may be checked only
  // after it.
  abort.emit(asio::cancellation_type::terminal);
  io.run();
  // An abort surfaces as an exception from the coroutine and not as an update error in its result.
  EXPECT_ANY_THROW(done.get());
  EXPECT_FALSE(fs::exists(part));
  EXPECT_FALSE(fs::exists(installer));
}

TEST_F(Download, FailedStatusCreatesNoFile) {
  for (int status : {404, 503}) {
    // An installer from an earlier download must be gone after the failure, too. No progress item
    // is sent, so even the first Total waits for a good status.
    write_file(installer, "old installer");
    auto out = serve(Reply::text(status, "nope"), "nope");
    ASSERT_FALSE(out.result);
    EXPECT_EQ(out.result.error().kind, Kind::Network);
    EXPECT_NE(out.result.error().text().find(std::to_string(status)), std::string::npos);
    EXPECT_TRUE(out.items.empty());
    EXPECT_FALSE(fs::exists(installer));
    EXPECT_FALSE(fs::exists(part));
  }
}

// The scheme is checked on every address along the way: a file address is refused when given
// directly and also when a redirect leads to it. Another scheme or a text that is no address ends
// in the same kind of error.
TEST_F(Download, OnlyHttpAddressesAreFetched) {
  Reply redirect = Reply::text(302, "");
  redirect.headers.push_back({"Location", "file:///etc/hostname"});
  server.route("GET", "/moved", redirect);
  for (std::string url : {server.url("/moved"), std::string("file:///etc/hostname"),
                          std::string("ftp://127.0.0.1/x"), std::string("not a url")}) {
    auto out = download(url, version_test::sha256_hex(""), version_test::sign(key, ""));
    ASSERT_FALSE(out.result) << url;
    EXPECT_EQ(out.result.error().kind, Kind::Network) << url;
    EXPECT_FALSE(fs::exists(part)) << url;
  }
}

// Upper case and surrounding white space are forgiven. What remains must be exactly 64 hexadecimal
// digits, so 63, 65, a prefix or a letter g is a format error, while a well-formed digest of
// another file is a mismatch.
TEST_F(Download, ChecksumFormats) {
  const std::string body = payload(3000);
  const std::string hex = version_test::sha256_hex(body);
  std::string upper = hex;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string checksum;
    std::optional<Kind> fault;
  } cases[] = {
      {" \t" + upper + "\r\n", std::nullopt},
      {hex.substr(1), Kind::InvalidChecksumFormat},
      {hex + "0", Kind::InvalidChecksumFormat},
      {"sha256:" + hex, Kind::InvalidChecksumFormat},
      {"", Kind::InvalidChecksumFormat},
      {"   ", Kind::InvalidChecksumFormat},
      {hex.substr(0, 63) + "g", Kind::InvalidChecksumFormat},
      {version_test::sha256_hex("another file"), Kind::ChecksumMismatch},
  };
  server.route("GET", "/installer", Reply::text(200, body));
  for (const auto& c : cases) {
    auto out = download(server.url("/installer"), c.checksum, version_test::sign(key, body));
    if (!c.fault) {
      EXPECT_TRUE(out.result) << c.checksum;
      continue;
    }
    ASSERT_FALSE(out.result) << c.checksum;
    EXPECT_EQ(out.result.error(), update::Error::of(*c.fault)) << c.checksum;
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(fs::exists(installer));
  }
}

// The field is base64 around a minisign text of four lines. A text that cannot be taken apart is a
// format error; one that can, but does not hold for this key and this file, is a verification
// error.
TEST_F(Download, SignatureFormats) {
  const std::string body = payload(5000);
  const std::string good = version_test::sign(key, body);
  Key stranger = Key::generate();
  // For the case with three lines, the search from size() - 2 skips the final line feed and finds
  // the one before the last line. The legacy case is signed with the right key but without hashing
  // the file first, and is refused all the same. The changed trusted comment must fail because
  // minisign signs that comment as well.
  struct Case {
    std::string name;
    std::string signature;
    std::optional<Kind> fault;
  } cases[] = {
      {"crlf", version_test::sign(key, body, SignOptions{.line_end = "\r\n"}), std::nullopt},
      {"blank lines", rewrap(good, [](std::string s) { return "\n\r\n" + s + "\n\n"; }),
       std::nullopt},
      {"spaces around the field", "  " + good + "\n", std::nullopt},
      {"extra lines", rewrap(good, [](std::string s) { return s + "more\nlines\n"; }),
       std::nullopt},
      {"not base64", "not base64!", Kind::InvalidSignatureFormat},
      {"three lines",
       rewrap(good, [](std::string s) { return s.substr(0, s.rfind('\n', s.size() - 2)); }),
       Kind::InvalidSignatureFormat},
      {"no trusted prefix",
       rewrap(good,
              [](std::string s) {
                // After the line feed: the untrusted comment's first line holds the prefix too.
                return s.replace(s.find("\ntrusted comment: ") + 1, 17, "comment: ");
              }),
       Kind::InvalidSignatureFormat},
      {"not utf-8", rewrap(good, [](std::string s) { return "\xff" + s; }),
       Kind::InvalidSignatureFormat},
      {"legacy", version_test::sign(key, body, SignOptions{.prehashed = false}),
       Kind::SignatureVerification},
      {"other key", version_test::sign(stranger, body), Kind::SignatureVerification},
      {"other key, same id",
       [&] {
         Key twin = Key::generate();
         // With the id copied, a comparison of ids would pass; only the check of the signature
         // itself can tell the two keys apart.
         twin.id = key.id;
         return version_test::sign(twin, body);
       }(),
       Kind::SignatureVerification},
      {"changed trusted comment",
       version_test::sign(key, body, SignOptions{.shown_trusted = "timestamp:1 file:evil"}),
       Kind::SignatureVerification},
      {"other file", version_test::sign(key, "other"), Kind::SignatureVerification},
  };
  server.route("GET", "/installer", Reply::text(200, body));
  for (const auto& c : cases) {
    // The checksum is right in every case, so the outcome rests on the signature field.
    auto out = download(server.url("/installer"), version_test::sha256_hex(body), c.signature);
    if (!c.fault) {
      EXPECT_TRUE(out.result) << c.name << ": " << out.result.error().text();
      continue;
    }
    ASSERT_FALSE(out.result) << c.name;
    EXPECT_EQ(out.result.error(), update::Error::of(*c.fault)) << c.name;
    EXPECT_FALSE(fs::exists(part)) << c.name;
  }
}

TEST_F(Download, UnusablePublicKeyRefusesEverySignature) {
  const std::string body = "body";
  // The first value is not base64. The second is 16 characters, which decode to 12 bytes, too few
  // for the 42 of a minisign public key.
  for (const char* bad : {"not base64", "RWQ3CQOJVDvVefVT"}) {
    ScopedVariable key_setting("CORVANE_UPDATE_PUBLIC_KEY", bad);
    auto out = serve(Reply::text(200, body), body);
    ASSERT_FALSE(out.result) << bad;
    EXPECT_EQ(out.result.error().kind, Kind::SignatureVerification) << bad;
  }
}

TEST_F(Download, TaskKeepsItsOrderThroughTheBoundedChannel) {
  const std::string body = payload(200'000);
  Reply reply = Reply::text(200, body);
  reply.framing = Reply::Framing::Chunked;
  // Splits the 200000 bytes into 49 chunks, the last one shorter, so that there are many steps to
  // keep in order.
  reply.chunk_size = 4096;
  server.route("GET", "/installer", reply);

  asio::io_context io;
  // The task hands out the receiving end and the work separately. The work is spawned further
  // down, after the receiver, so the channel is being read while the download writes to it.
  auto task = update::download_task(io.get_executor(), server.url("/installer"),
                                    version_test::sha256_hex(body), version_test::sign(key, body),
                                    body.size());
  std::vector<DownloadProgress> items;
  // The lambda itself is passed, not the awaitable it returns, so co_spawn keeps its captures
  // alive while the coroutine runs. What they refer to is local to the test and outlives io.run.
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        // The last item of a successful download is its second Total.
        int totals = 0;
        while (totals < 2) {
          auto item = co_await task.progress.receive();
          // An empty item means that no more will come, as after a failed download; going on would
          // open an empty optional.
          if (!item) break;
          // The bool adds 1 for a Total and 0 for a Downloaded item.
          totals += std::holds_alternative<Total>(*item);
          items.push_back(*item);
        }
      },
      asio::detached);
  auto result = asio::co_spawn(io, std::move(task.work), asio::use_future);
  io.run();
  ASSERT_TRUE(result.get());
  ASSERT_GE(items.size(), 3u);
  // The release size given to the task does not stand in for an announced length: the chunked
  // reply still opens with 0.
  EXPECT_EQ(items.front(), DownloadProgress(Total{0}));
  EXPECT_EQ(items.back(), DownloadProgress(Total{body.size()}));
  std::uint64_t last = 0;
  for (std::size_t i = 1; i + 1 < items.size(); ++i) {
    auto step = std::get<Downloaded>(items[i]).bytes;
    EXPECT_GT(step, last);
    last = step;
  }
  EXPECT_EQ(last, body.size());
}

TEST(UpdateSignature, DecodesTheFields) {
  Key key = Key::generate();
  auto decoded = update::decode_signature(
      version_test::sign(key, "x", SignOptions{.trusted = "timestamp:5 file:a.bin"}));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->untrusted_comment, "untrusted comment: signature from test key");
  // In minisign the capitals ED mark a signature over the hash of the file; the legacy form over
  // the file itself is marked Ed.
  EXPECT_EQ(std::string(decoded->algorithm.begin(), decoded->algorithm.end()), "ED");
  EXPECT_TRUE(std::equal(key.id.begin(), key.id.end(), decoded->key_id.begin()));
  EXPECT_EQ(decoded->trusted_comment, "timestamp:5 file:a.bin");
}

// The texts are pinned word for word. Kinds made with of have a fixed text, while network, io and
// task add the detail they are given.
TEST(UpdateError, DisplayTexts) {
  EXPECT_EQ(update::Error::network("boom").text(), "network error: boom");
  EXPECT_EQ(update::Error::io("installer not found").text(), "I/O error: installer not found");
  EXPECT_EQ(update::Error::of(Kind::InvalidChecksumFormat).text(), "invalid checksum format");
  EXPECT_EQ(update::Error::of(Kind::ChecksumMismatch).text(),
            "downloaded update checksum did not match");
  EXPECT_EQ(update::Error::of(Kind::InvalidSignatureFormat).text(), "invalid signature format");
  EXPECT_EQ(update::Error::of(Kind::SignatureVerification).text(),
            "signature verification failed");
  EXPECT_EQ(update::Error::task("failed to start installer").text(),
            "update task failed: failed to start installer");
  // The text of a system error ends with its number; 13 is the permission error on Linux.
  EXPECT_EQ(update::Error::from_io(std::make_error_code(std::errc::permission_denied)).text(),
            "I/O error: Permission denied (os error 13)");
}

}  // namespace
