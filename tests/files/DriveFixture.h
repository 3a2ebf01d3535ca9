// A fresh drive for each test: a temporary host directory made current and
// taken as drive C:, with helpers to lay out files in it. The working
// directory is put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/dos/DosPath.h"

class DriveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = std::filesystem::current_path();
        char pattern[] = "/tmp/belkarn-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = std::filesystem::canonical(pattern);
        std::filesystem::current_path(root);
        ASSERT_TRUE(DriveStartup());
    }

    void TearDown() override
    {
        std::filesystem::current_path(saved);
        // Read-only directories must be writable again to be removed.
        std::error_code ec;
        for (auto& e : std::filesystem::recursive_directory_iterator(root, ec))
            if (e.is_directory(ec) && !e.is_symlink(ec)) chmod(e.path().c_str(), 0755);
        std::filesystem::remove_all(root, ec);
    }

    std::string Host(const std::string& relative) const { return (root / relative).string(); }

    void MakeFile(const std::string& relative, const std::string& content = "x", mode_t mode = 0644) const
    {
        std::ofstream(Host(relative), std::ios::binary) << content;
        chmod(Host(relative).c_str(), mode);
    }

    void MakeDir(const std::string& relative, mode_t mode = 0755) const
    {
        std::filesystem::create_directories(Host(relative));
        chmod(Host(relative).c_str(), mode);
    }

    std::string Content(const std::string& relative) const
    {
        std::ifstream in(Host(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path saved;
    std::filesystem::path root;
};
