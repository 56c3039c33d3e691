#pragma once

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

// A new folder of a test's own in the machine's temporary folder, named at
// random: other test runs on the machine share the temporary folder. Empty
// when it could not be made.
inline std::filesystem::path FreshFolder(const std::string& prefix) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        (prefix + std::to_string(std::random_device{}()) + "-" +
         std::to_string(std::chrono::system_clock::now().time_since_epoch().count()));
    std::error_code error;
    return std::filesystem::create_directories(folder, error) ? folder : std::filesystem::path();
}
