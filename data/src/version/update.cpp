// data/version.hpp comes first: base/debug.hpp must be seen before <filesystem>.
#include "data/version.hpp"
#include "data/version/update.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/async.hpp"
#include "base/file.hpp"
#include "base/setting.hpp"
#include "base/text.hpp"
#include "data/environment.hpp"
#include "data/version/update/installer.hpp"

namespace data::version::update {

namespace {

namespace fs = std::filesystem;
using Kind = Error::Kind;

// This is the size of a stack buffer in `read_file`, so a larger value is paid for from the stack
// of the pool thread that reads.
constexpr std::size_t READ_SIZE = 8192;
// Progress items the update tasks hold before a send waits: one buffered item and the
// sender's own slot, so the extract step's 0 and 100 never wait for the dialog.
constexpr std::size_t PROGRESS_HELD = 2;
// The prefix is required on the third line of a signature but is not signed: `decode_signature`
// cuts it off and `verify_signature` hashes in only the text after it.
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

// Call this directly after the failing call and on the same thread: `errno` is per thread and a
// later call may overwrite it. The pool jobs therefore build their error inside the job.
Error errno_error() { return Error::from_io(std::error_code(errno, std::system_category())); }

// Runs a blocking file step on the pool; a job that could not run is an `Io` error.
// Callers name the job before passing it: g++ 12 destroys a lambda temporary twice when it
// is the argument of a coroutine call inside co_await.
template <class T, class F>
boost::asio::awaitable<base::expected<T, Error>> on_pool(F job) {
  // The result has two layers: the outer one tells whether the job ran, the inner one is the job's
  // own result. The inner one is passed on as it is, so callers have a single result to test.
  auto done = co_await base::async::offload(std::move(job));
  if (!done) co_return base::unexpected(Error::io(std::string(base::async::JobFailed::text)));
  co_return std::move(*done);
}

// Reads the file in pieces of up to 8 KiB into one buffer and hands each to `feed`.
base::expected<void, Error> read_file(const fs::path& file,
                                      const std::function<void(const unsigned char*, std::size_t)>& feed) {
  // The handle closes on each return path; for a null handle the deleter is not called.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!in) return base::unexpected(errno_error());
  unsigned char buffer[READ_SIZE];
  for (;;) {
    // A short read means the end or an error, and only `ferror` tells them apart. A file of 20000
    // bytes comes as 8192, 8192 and 3616; one of 16384 bytes needs a third read that yields 0 and
    // feeds nothing. After an error some pieces have already been fed, so callers must drop their
    // partial hash.
    std::size_t got = std::fread(buffer, 1, sizeof buffer, in.get());
    if (got > 0) feed(buffer, got);
    if (got < sizeof buffer) {
      if (std::ferror(in.get())) return base::unexpected(errno_error());
      return {};
    }
  }
}

// Hashes piece by piece, so memory use does not grow with the installer. The digest has 32 bytes
// and gives the 64 hex digits that `verify_checksum` compares. It blocks while reading, so it is
// run through `on_pool`.
base::expected<std::string, Error> sha256_hex(const fs::path& file) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    return base::unexpected(Error::io("SHA-256 digest unavailable"));
  auto read = read_file(file, [&](const unsigned char* data, std::size_t size) {
    EVP_DigestUpdate(ctx.get(), data, size);
  });
  if (!read) return base::unexpected(std::move(read).error());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  std::string out;
  for (unsigned int i = 0; i < length; ++i) base::text::append_hex(out, digest[i]);
  return out;
}

using Blake2b = std::array<unsigned char, crypto_generichash_BYTES_MAX>;

// An unkeyed hash with the full 64 bytes of output. Both the missing key and the length are part
// of the pre-hashed signature scheme: with either changed, no valid signature would verify.
base::expected<Blake2b, Error> blake2b_512(const fs::path& file) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  auto read = read_file(file, [&](const unsigned char* data, std::size_t size) {
    crypto_generichash_update(&state, data, size);
  });
  if (!read) return base::unexpected(std::move(read).error());
  Blake2b out{};
  crypto_generichash_final(&state, out.data(), out.size());
  return out;
}

// The algorithm id "Ed" or "ED" followed by the key id and the key or signature bytes.
bool is_algorithm(std::string_view bytes) {
  // The size is tested first so that neither index can go past the end. Both ids pass here;
  // `verify_signature` later insists on "ED".
  return bytes.size() >= 2 && bytes[0] == 'E' && (bytes[1] == 'd' || bytes[1] == 'D');
}

// There is no bounds check: the caller must have made sure that `offset + N` does not exceed the
// size. `take<64>(bytes, 10)`, for example, needs 74 bytes.
template <std::size_t N>
std::array<std::uint8_t, N> take(std::string_view bytes, std::size_t offset) {
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>(bytes[offset + i]);
  return out;
}

// A file that does not exist counts as success, because `fs::remove` then returns false without
// setting an error.
base::expected<void, Error> remove_file(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return base::unexpected(Error::from_io(ec));
  return {};
}

// Removes the part file when the download ends in any other way than the rename of a
// verified file: a failed check, a failed read or write, and an abort, which destroys the
// download's frame where it waits. A failed removal is ignored.
class PartFile {
 public:
  explicit PartFile(fs::path path) : path_(std::move(path)) {}
  // Not copyable, since a copy's destructor would remove the file while the other object still
  // guards it.
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  // The removal happens on the thread that destroys the object, not on the pool, because a
  // destructor cannot wait for a job.
  ~PartFile() {
    if (!path_.empty()) (void)remove_file(path_);
  }
  // The empty path is the mark that nothing is left to remove.
  void keep() { path_.clear(); }

 private:
  fs::path path_;
};

using File = std::shared_ptr<std::FILE>;

}  // namespace

// Expects just the base64 line of a key, without a comment line. The 42 bytes are 2 for the
// algorithm, 8 for the key id and 32 for the key, hence the offsets 2 and 10; the length test is
// what keeps `take` in range.
base::expected<PublicKey, Error> decode_public_key(std::string_view text) {
  auto bytes = base::text::base64_decode(base::text::trim(text));
  if (!bytes || bytes->size() != 42 || !is_algorithm(*bytes))
    return base::unexpected(Error::of(Kind::SignatureVerification));
  return PublicKey{take<8>(*bytes, 2), take<32>(*bytes, 10)};
}

// The result is also the file extension in `installer_name`, so changing a string changes the name
// on disk.
std::string_view text(PackageKind kind) {
  switch (kind) {
    case PackageKind::Dmg: return "dmg";
    case PackageKind::Exe: return "exe";
    case PackageKind::AppImage: return "appimage";
    case PackageKind::Tarball: return "tarball";
  }
  return "";
}

Error Error::network(std::string message) { return Error{Kind::Network, std::move(message), 0, 0}; }
Error Error::io(std::string message) { return Error{Kind::Io, std::move(message), 0, 0}; }
// The message stays empty; `Error::text` builds the wording from the two numbers.
Error Error::size_mismatch(std::uint64_t expected, std::uint64_t received) {
  return Error{Kind::SizeMismatch, "", expected, received};
}
Error Error::task(std::string message) { return Error{Kind::Task, std::move(message), 0, 0}; }
Error Error::of(Kind kind) { return Error{kind, "", 0, 0}; }

Error Error::from_io(const std::error_code& error) {
  return io(base::file::error_text(error));
}

Error Error::from_http(const base::http::Error& error) { return network(error.text()); }

std::string Error::text() const {
  switch (kind) {
    case Kind::Network: return "network error: " + message;
    case Kind::Io: return "I/O error: " + message;
    case Kind::InvalidChecksumFormat: return "invalid checksum format";
    case Kind::ChecksumMismatch: return "downloaded update checksum did not match";
    case Kind::SizeMismatch:
      return "download size mismatch: expected " + std::to_string(expected) + " bytes, got " +
             std::to_string(received) + " bytes";
    case Kind::InvalidSignatureFormat: return "invalid signature format";
    case Kind::SignatureVerification: return "signature verification failed";
    case Kind::Task: return "update task failed: " + message;
  }
  return {};
}

std::string public_key() {
  return base::setting::text("update_public_key",
                             "RWQ3CQOJVDvVefVTbl4TUf+uOQHbkG1B9ZJiKw1dc5LuyiED7g52wp0j");
}

// The field is base64 around a whole four-line signature text, whose second and fourth lines are
// base64 again. Only the form is checked here; whether the signature is valid is decided in
// `verify_signature`.
base::expected<Signature, Error> decode_signature(std::string_view field) {
  const auto invalid = base::unexpected(Error::of(Kind::InvalidSignatureFormat));
  auto decoded = base::text::base64_decode(base::text::trim(field));
  if (!decoded || !base::text::is_utf8(*decoded)) return invalid;
  std::string text;
  for (std::size_t i = 0; i < decoded->size(); ++i) {
    // Only a carriage return right before a newline is dropped, a lone one stays. Otherwise it
    // would end up in the trusted comment and change the bytes the global signature is checked
    // against.
    if ((*decoded)[i] == '\r' && i + 1 < decoded->size() && (*decoded)[i + 1] == '\n') continue;
    text += (*decoded)[i];
  }
  std::string_view rest = base::text::trim(text);
  std::vector<std::string_view> lines;
  // Stops after four lines, so further lines are ignored. The last line needs no newline: `substr`
  // with `npos` takes the rest. The text "a\nb\nc" gives three lines and is refused below.
  while (lines.size() < 4) {
    std::size_t end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (lines.size() < 4) return invalid;
  auto signature = base::text::base64_decode(lines[1]);
  auto global = base::text::base64_decode(lines[3]);
  // The lengths are settled before `take` reads: 74 is 2 for the algorithm, 8 for the key id and
  // 64 for the signature.
  if (!signature || signature->size() != 74 || !is_algorithm(*signature) || !global ||
      global->size() != 64 || !lines[2].starts_with(TRUSTED_PREFIX))
    return invalid;
  Signature out;
  out.untrusted_comment = std::string(lines[0]);
  out.algorithm = take<2>(*signature, 0);
  out.key_id = take<8>(*signature, 2);
  out.signature = take<64>(*signature, 10);
  out.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
  out.global_signature = take<64>(*global, 0);
  return out;
}

// Only works out the path; the folder itself is created at the start of `download`.
base::expected<fs::path, Error> install_dir() {
  auto folder = environment::user_folder();
  if (!folder) return base::unexpected(Error::io(std::move(folder).error()));
  return *folder / "install";
}

// The name carries no version, so each download for a platform and architecture aims at the same
// path. That is why `download` clears it first.
std::string installer_name() {
  return "corvane-" + std::string(PLATFORM) + "-" + std::string(ARCH) + "." +
         std::string(text(PACKAGE_KIND));
}

boost::asio::awaitable<base::expected<void, Error>> verify_checksum(fs::path file,
                                                                    std::string checksum) {
  // Surrounding white space and upper-case digits are accepted, so the text is brought to one form
  // before the plain string comparison below.
  std::string expected(base::text::trim(checksum));
  for (char& c : expected) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The form is tested before the file is opened, so a malformed checksum costs no read and gets
  // an error of its own instead of a mismatch.
  bool hex = expected.size() == 64 &&
             expected.find_first_not_of("0123456789abcdef") == std::string::npos;
  if (!hex) co_return base::unexpected(Error::of(Kind::InvalidChecksumFormat));
  auto job = [file] { return sha256_hex(file); };
  auto digest = co_await on_pool<std::string>(std::move(job));
  if (!digest) co_return base::unexpected(std::move(digest).error());
  if (*digest != expected) co_return base::unexpected(Error::of(Kind::ChecksumMismatch));
  co_return base::expected<void, Error>{};
}

// Checks two signatures with one key: the first covers the hash of the file, the second covers the
// first signature and the trusted comment, which ties that comment to this file. Everything that
// can fail without reading the file is tested before the hashing starts.
boost::asio::awaitable<base::expected<void, Error>> verify_signature(fs::path file,
                                                                     std::string signature) {
  const auto refused = base::unexpected(Error::of(Kind::SignatureVerification));
  // Returns 1 when the library is already set up, so only a negative value is a failure and
  // repeated calls are fine.
  if (sodium_init() < 0) co_return refused;
  auto key = decode_public_key(public_key());
  if (!key) co_return base::unexpected(std::move(key).error());
  auto decoded = decode_signature(signature);
  if (!decoded) co_return base::unexpected(std::move(decoded).error());
  // Only pre-hashed signatures are accepted; a legacy one signs the whole file.
  if (decoded->key_id != key->key_id || decoded->algorithm[1] != 'D') co_return refused;
  auto job = [file] { return blake2b_512(file); };
  auto hash = co_await on_pool<Blake2b>(std::move(job));
  if (!hash) co_return base::unexpected(std::move(hash).error());
  // The signed message is the 64-byte hash, not the contents of the file.
  if (crypto_sign_verify_detached(decoded->signature.data(), hash->data(), hash->size(),
                                  key->key.data()) != 0)
    co_return refused;
  // The signed message is the 64 raw signature bytes followed directly by the comment, so a
  // comment of 20 bytes gives 84. The string may hold zero bytes, which is why its size is passed
  // along.
  std::string global(decoded->signature.begin(), decoded->signature.end());
  global += decoded->trusted_comment;
  if (crypto_sign_verify_detached(decoded->global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key->key.data()) != 0)
    co_return refused;
  co_return base::expected<void, Error>{};
}

// A negative setting becomes 0. Without that the cast would turn -1 into the largest 64-bit value
// and lift the cap. The default is 1 GiB.
std::uint64_t max_download_bytes() {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, base::setting::integer("update_max_bytes", 1LL << 30)));
}

// Writes to the part file and renames it only after length, checksum and signature have passed, so
// nothing unchecked from this run gets the installer's name. The arguments are taken by value
// because the coroutine uses them after it has waited. Progress starts with the announced total,
// goes on with the running count and ends with the real total.
boost::asio::awaitable<base::expected<fs::path, Error>> download(
    std::string url, std::string checksum, std::string signature, std::optional<std::uint64_t> size,
    base::channel::Sender<DownloadProgress> progress) {
  auto found = install_dir();
  if (!found) co_return base::unexpected(std::move(found).error());
  fs::path folder = std::move(*found);
  fs::path installer = folder / installer_name();
  fs::path part = folder / (installer_name() + ".part");

  // A fresh start: an earlier installer or an aborted download is never reused.
  auto clear = [folder, installer, part]() -> base::expected<void, Error> {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return base::unexpected(Error::from_io(ec));
    // The old installer goes before the transfer begins, so after a failed download there is none
    // at that path.
    for (const auto& path : {installer, part}) {
      bool present = fs::exists(path, ec);
      if (ec) return base::unexpected(Error::from_io(ec));
      if (present) {
        if (auto removed = remove_file(path); !removed) return removed;
      }
    }
    return {};
  };
  auto cleared = co_await on_pool<void>(std::move(clear));
  if (!cleared) co_return base::unexpected(std::move(cleared).error());

  auto client = base::http::Client::create();
  if (!client) co_return base::unexpected(Error::from_http(client.error()));
  auto response = co_await client->get(url);
  if (!response) co_return base::unexpected(Error::from_http(response.error()));
  if (response->status() >= 400 && response->status() <= 599)
    co_return base::unexpected(Error::from_http(base::http::status_error(url, response->status())));

  // A reply may come without a length; the progress then starts with a total of 0.
  const std::optional<std::uint64_t> announced = response->content_length();
  co_await progress.send(Total{announced.value_or(0)});
  // The release's size, else the announced one, is the length the file must come to. What is
  // written is bounded by the release's size, or without it by the cap and the announced
  // length when that is smaller: a reply without either would otherwise fill the disk.
  const std::optional<std::uint64_t> expected = size ? size : announced;
  // With a release size of 1000 the limit is 1000, whatever the reply announces. Without one, an
  // announced 500 gives 500, and a reply that announces nothing gets the cap.
  const std::uint64_t limit = size ? *size : std::min(max_download_bytes(), announced.value_or(UINT64_MAX));

  auto open = [part]() -> base::expected<File, Error> {
    std::FILE* raw = std::fopen(part.c_str(), "wb");
    if (!raw) return base::unexpected(errno_error());
    return File(raw, &std::fclose);
  };
  // Declared before `file` because locals are destroyed in reverse order: this frame gives up its
  // handle before the path is removed.
  PartFile leftover(part);
  auto opened = co_await on_pool<File>(std::move(open));
  if (!opened) co_return base::unexpected(std::move(opened).error());
  const File file = std::move(*opened);

  std::uint64_t written = 0;
  for (;;) {
    auto piece = co_await response->chunk();
    if (!piece) co_return base::unexpected(Error::from_http(piece.error()));
    // An absent piece is the end of the body; an empty one is not, and is skipped below.
    if (!*piece) break;
    if ((*piece)->empty()) continue;
    // Taken now because the piece is moved into the write job below. The limit is tested before
    // the write: with 990 bytes written and a limit of 1000, a piece of 20 is refused as 1010 and
    // none of it reaches the file.
    const std::uint64_t length = (*piece)->size();
    // A body past its size is refused at once; leaving drops the reply, which ends the transfer.
    if (written + length > limit) co_return base::unexpected(Error::size_mismatch(limit, written + length));
    // The job holds its own share of the file and owns the data, so both outlive this frame if the
    // download is aborted while the write runs.
    auto store = [file, data = std::move(**piece)]() -> base::expected<void, Error> {
          if (std::fwrite(data.data(), 1, data.size(), file.get()) != data.size())
            return base::unexpected(errno_error());
          return {};
        };
    // Waiting here before the next piece is fetched keeps the writes in order.
    auto stored = co_await on_pool<void>(std::move(store));
    if (!stored) co_return base::unexpected(std::move(stored).error());
    written += length;
    co_await progress.send(Downloaded{written});
  }
  // The checks read the file by its path through a handle of their own, so bytes still in this
  // handle's buffer would be missing from what they hash.
  auto flush = [file]() -> base::expected<void, Error> {
    if (std::fflush(file.get()) != 0) return base::unexpected(errno_error());
    return {};
  };
  auto flushed = co_await on_pool<void>(std::move(flush));
  if (!flushed) co_return base::unexpected(std::move(flushed).error());

  // Each check's result is named before it is tested: g++ 12 mishandles co_await in an
  // if statement's initialiser.
  std::optional<Error> refused;
  // Too long a body was refused in the loop; this catches one that ends early. It also catches a
  // release size and an announced length that disagree: with 1000 and 900, a body of either length
  // fails one of the two tests.
  for (const auto& length : {expected, announced}) {
    if (!refused && length && *length != written) refused = Error::size_mismatch(*length, written);
  }
  // The first failure is the one reported, and the later checks, which read the whole file, are
  // then skipped.
  if (!refused) {
    auto sum = co_await verify_checksum(part, checksum);
    if (!sum) refused = std::move(sum).error();
  }
  if (!refused) {
    auto signed_ = co_await verify_signature(part, signature);
    if (!signed_) refused = std::move(signed_).error();
  }
  if (refused) co_return base::unexpected(std::move(*refused));

  // Both paths lie in the same folder, so the file is renamed in place and not copied.
  auto rename = [part, installer]() -> base::expected<void, Error> {
    std::error_code ec;
    fs::rename(part, installer, ec);
    if (ec) return base::unexpected(Error::from_io(ec));
    return {};
  };
  auto renamed = co_await on_pool<void>(std::move(rename));
  if (!renamed) co_return base::unexpected(std::move(renamed).error());
  // Only now: had this come before the rename, a failed rename would leave the part file behind.
  leftover.keep();
  co_await progress.send(Total{written});
  co_return base::expected<fs::path, Error>(std::move(installer));
}

DownloadTask download_task(boost::asio::any_io_executor executor, std::string url,
                           std::string checksum, std::string signature,
                           std::optional<std::uint64_t> size) {
  // The lambda captures by reference and moves from its captures, so it can be called only once
  // and only while this function runs. The coroutine it creates owns its arguments and may live
  // on.
  return base::channel::progress_task<DownloadProgress>(
      std::move(executor),
      [&](auto sender) {
        return download(std::move(url), std::move(checksum), std::move(signature), size,
                        std::move(sender));
      },
      PROGRESS_HELD);
}

// Same pattern as `download_task`. The step only confirms that the installer is still there and
// does not start it.
ExtractTask extract_task(boost::asio::any_io_executor executor, fs::path installer) {
  return base::channel::progress_task<std::uint32_t>(
      std::move(executor),
      [&](auto sender) { return installer::extract(std::move(installer), std::move(sender)); },
      PROGRESS_HELD);
}

}  // namespace data::version::update
