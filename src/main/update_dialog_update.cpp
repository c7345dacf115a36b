#include "base/log.hpp"
#include "src/main/app.hpp"
#include "src/main/embedded_image.hpp"
#include "src/overloaded.hpp"

namespace corvane::main {

namespace {

constexpr std::string_view TARGET = "corvane::update";

using U = update::Message;
using State = update::State;
using UpdateError = data::version::update::Error;
using Installer = base::expected<std::filesystem::path, UpdateError>;

Message wrap(U message) { return Message{Message::Update{std::move(message)}}; }

}  // namespace

gui::Task<Message> App::offer_update() {
  if (!latest_release || !data::version::is_newer(*latest_release, current_version)) return {};
  auto [id, open] = gui::window::open<Message>(update::offer_window(*latest_release));
  update_dialog = update::Dialog{main::embedded_image(), *latest_release, gui::markdown::parse(latest_release->notes),
                                 State{State::Available{}}, id};
  return std::move(open);
}

gui::Task<Message> App::close_update_dialog() {
  const gui::window::Id window = update_dialog->window_id;
  update_dialog.reset();
  return gui::window::close<Message>(window);
}

gui::Task<Message> App::update_window_close_requested() {
  // The offer's title-bar close is "Remind Me Later" (a mandatory offer has none); the
  // progress window's is "Cancel".
  if (update_dialog->state.is<State::Available>()) return on_update(U{U::Close{}});
  return on_update(U{U::Cancel{}});
}

gui::Task<Message> App::on_update(update::Message message) {
  if (!update_dialog) return {};
  update::Dialog& dialog = *update_dialog;
  auto services = services_;
  auto fail = [&](std::string title, const UpdateError& error) {
    dialog.state.value = State::Failed{std::move(title), error.text()};
  };
  return std::visit(
      Overloaded{
          [&](U::Download&) -> gui::Task<Message> {
            // Only the offer starts a download: a second click finds it running.
            if (!dialog.state.is<State::Available>()) return {};
            auto start = [services, url = dialog.latest.url, checksum = dialog.latest.checksum,
                          signature = dialog.latest.signature](boost::asio::any_io_executor executor) {
              return services->download_update(std::move(executor), url, checksum, signature);
            };
            auto download = gui::task::progress(
                std::move(start),
                [](data::version::update::DownloadProgress item) { return wrap(U{U::DownloadProgress{item}}); },
                [](Installer result) { return wrap(U{U::Downloaded{std::move(result)}}); });
            auto [task, handle] = gui::task::abortable(std::move(download));
            dialog.state.value = State::Downloading{handle, 0, 0};
            const gui::window::Id offer = dialog.window_id;
            auto [progress_id, open] = gui::window::open<Message>(update::progress_window());
            dialog.window_id = progress_id;
            return gui::window::close<Message>(offer).then(std::move(open)).then(std::move(task));
          },
          [&](U::DownloadProgress& m) -> gui::Task<Message> {
            if (auto* downloading = std::get_if<State::Downloading>(&dialog.state.value)) {
              if (const auto* total = std::get_if<data::version::update::Total>(&m.item)) {
                downloading->total = total->bytes;
              } else {
                downloading->downloaded = std::get<data::version::update::Downloaded>(m.item).bytes;
              }
            }
            return {};
          },
          [&](U::Downloaded& m) -> gui::Task<Message> {
            if (!dialog.state.is<State::Downloading>()) return {};
            if (!m.result) {
              CORVANE_ERROR(TARGET, "download error: {}", m.result.error().text());
              fail("Download Error", m.result.error());
              return {};
            }
            dialog.state.value = State::Extracting{0};
            auto start = [services, installer = *m.result](boost::asio::any_io_executor executor) {
              return services->extract_update(std::move(executor), installer);
            };
            return gui::task::progress(
                std::move(start), [](std::uint32_t percent) { return wrap(U{U::ExtractProgress{percent}}); },
                [](Installer result) { return wrap(U{U::Extracted{std::move(result)}}); });
          },
          [&](U::ExtractProgress& m) -> gui::Task<Message> {
            if (auto* extracting = std::get_if<State::Extracting>(&dialog.state.value)) extracting->percent = m.percent;
            return {};
          },
          [&](U::Extracted& m) -> gui::Task<Message> {
            if (!dialog.state.is<State::Extracting>()) return {};
            if (!m.result) {
              CORVANE_ERROR(TARGET, "extract error: {}", m.result.error().text());
              fail("Extract Error", m.result.error());
              return {};
            }
            dialog.state.value = State::Ready{*m.result};
            return {};
          },
          [&](U::Install&) -> gui::Task<Message> {
            // The installer is the one this dialog verified, checked again before it starts.
            const auto* ready = std::get_if<State::Ready>(&dialog.state.value);
            if (!ready) return {};
            std::filesystem::path installer = ready->installer;
            dialog.state.value = State::Installing{installer};
            return gui::task::perform(
                services->install_update(std::move(installer), dialog.latest.checksum, dialog.latest.signature),
                [](base::expected<void, UpdateError> result) { return wrap(U{U::Installed{std::move(result)}}); });
          },
          [&](U::Installed& m) -> gui::Task<Message> {
            if (!dialog.state.is<State::Installing>()) return {};
            if (m.result) return gui::task::exit<Message>();
            CORVANE_ERROR_WITH(TARGET, (base::log::field("err", m.result.error().text())), "install and relaunch failed");
            fail("Install Error", m.result.error());
            return {};
          },
          [&](U::Close&) -> gui::Task<Message> {
            // "Remind Me Later" belongs to the offer, and a mandatory offer has none.
            if (!dialog.state.is<State::Available>() || dialog.latest.mandatory) return {};
            return close_update_dialog();
          },
          [&](U::Cancel&) -> gui::Task<Message> {
            if (auto* downloading = std::get_if<State::Downloading>(&dialog.state.value)) {
              downloading->handle.abort();
              return close_update_dialog();
            }
            if (dialog.state.is<State::Failed>() ||
                (dialog.state.is<State::Available>() && !dialog.latest.mandatory))
              return close_update_dialog();
            return {};
          },
          [&](U::LinkClicked& m) -> gui::Task<Message> {
            CORVANE_DEBUG_WITH(TARGET, (base::log::debug_field("uri", base::debug::Value(m.target))),
                               "link clicked in markdown");
            return {};
          },
      },
      message.value);
}

}  // namespace corvane::main
