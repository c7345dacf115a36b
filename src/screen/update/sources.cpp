/*
 * Binds the three update steps to the functions that do the work and hands them out as one shared
 * constant table, which the dialog's tasks can hold on to.
 */
#include "src/screen/update/sources.hpp"

#include "data/version/update/installer.hpp"

namespace corvane::screen::update {

std::shared_ptr<const Sources> real_sources() {
  Sources s;
  s.download = data::version::update::download_task;
  s.extract = data::version::update::extract_task;
  s.install = [](std::filesystem::path installer, std::string checksum, std::string signature) {
    return data::version::update::installer::install(std::move(installer), std::move(checksum),
                                                     std::move(signature));
  };
  return std::make_shared<const Sources>(std::move(s));
}

}  // namespace corvane::screen::update
