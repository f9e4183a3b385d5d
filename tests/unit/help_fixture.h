#pragma once
// The help viewer on a scripted PC (a picture of the screen at every wait for a key, see
// viewer_script.h), with help files compiled from sources on drive V:.

#include "helpviewer/help_file.h"
#include "helpviewer/help_pages.h"
#include "helpviewer/help_viewer.h"
#include "platform/dos/printer.h"
#include "toolkit/input_lines.h"
#include "toolkit/list_boxes.h"
#include "toolkit/resources.h"
#include "tools/help_source.h"
#include "unit/viewer_script.h"

#include <string>

namespace help_test {

using viewer_test::Keys;
using viewer_test::Picture;
using viewer_test::Pictures;

class HelpTest : public viewer_test::ViewerTest {
protected:
    void SetUp() override
    {
        viewer_test::ViewerTest::SetUp();
        FreshHelp();
    }
    void TearDown() override
    {
        FreshHelp();
        viewer_test::ViewerTest::TearDown();
    }
    static void FreshHelp()
    {
        hv::CloseHelpFile();
        hv::ResetHelpPages();
        hv::ResetHelpViewer();
        tk::ResetResources();
        tk::ResetInputLines();
        tk::ResetListBoxes();
        pc::ResetPrinters();
    }

    // Compiles the source into V:\name.HLP; returns the bytes.
    std::string Compile(const std::string& name, const std::string& source_text)
    {
        helpc::HelpSource source;
        std::string bytes, error;
        EXPECT_TRUE(helpc::ParseSource(source_text, source, error)) << error;
        EXPECT_TRUE(helpc::CompileHelp(source, bytes, error)) << error;
        Write(name + ".HLP", bytes);
        return bytes;
    }

    void CompileAndOpen(const std::string& source_text)
    {
        Compile("T", source_text);
        ASSERT_EQ(hv::OpenHelpFile("V:\\T"), hv::OpenOk);
    }
};

} // namespace help_test
