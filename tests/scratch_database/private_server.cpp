/*
 * Runs a service for the length of an object's life by calling the tests' service script with a
 * verb, the object's own folder and the service's name, then reads the settings file left in that
 * folder.
 */
#include "scratch_database/private_server.h"

#include <cstdlib>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/files.h"

namespace test {

PrivateServer::PrivateServer(std::string name) : name_(std::move(name)) {
  control("start");
}

PrivateServer::~PrivateServer() {
  control("stop");
}

void PrivateServer::control(std::string_view verb) const {
  const std::string command = fmt::format("'{}' {} '{}' {}", source_path("tests/services/service"),
                                          verb, state_.path(), name_);
  if (std::system(command.c_str()) != 0) base::fatal("failed: " + command);
}

std::uint16_t PrivateServer::port() const {
  return std::stoi(address());
}

std::string PrivateServer::address() const {
  const std::string variables = *base::read_file(state_ / (name_ + ".env"));
  // With a first line `A=5432`, start is 2 and the result `5432`.
  const std::size_t start = variables.find('=') + 1;
  return variables.substr(start, variables.find('\n', start) - start);
}

}  // namespace test
