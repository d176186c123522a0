/*
 * Checks that StagedFile writes into a temporary file beside its target and replaces the target
 * only at commit. Dropping it uncommitted must remove the temporary and keep the old target.
 * checkWritable must refuse a missing folder or a folder target with RenderError's failure status.
 * Listing the test folder afterwards shows whether any temporary was left.
 */
#include "RenderError.h"
#include "RenderTestSupport.h"
#include "StagedFile.h"

namespace
{
class StagedFileTest : public rendertest::TemporaryFolderTest
{
};

TEST_F(StagedFileTest, TargetChangesOnlyAtCommit)
{
    const auto target = file("take.wav");
    ASSERT_TRUE(target.replaceWithText("the old take"));

    {
        // This StagedFile is destroyed at the closing brace after commit, and the listing below
        // shows that this leaves no temporary behind.
        StagedFile staged(target);
        staged.stage("the new take", 12);
        EXPECT_EQ(target.loadFileAsString(), "the old take");
        EXPECT_TRUE(staged.getTemporary().existsAsFile());
        EXPECT_EQ(staged.getTemporary().getParentDirectory(), folder);

        staged.commit();
        EXPECT_EQ(target.loadFileAsString(), "the new take");
    }

    EXPECT_EQ(listFolder(), juce::StringArray("take.wav"));
}

TEST_F(StagedFileTest, AnAbandonedWriteLeavesNoTrace)
{
    const auto target = file("take.wav");
    ASSERT_TRUE(target.replaceWithText("the old take"));

    {
        StagedFile staged(target);
        staged.stage("half a ta", 9);
    }

    // Destroying the uncommitted StagedFile at the closing brace removed its temporary and left
    // the target untouched.
    EXPECT_EQ(target.loadFileAsString(), "the old take");
    EXPECT_EQ(listFolder(), juce::StringArray("take.wav"));
}

TEST_F(StagedFileTest, WritabilityIsCheckedUpFront)
{
    // The check does not create new.wav, as the final listing holds only sub.wav.
    EXPECT_NO_THROW(StagedFile::checkWritable(file("new.wav"), "OUTPUT"));

    ASSERT_TRUE(file("sub.wav").createDirectory());
    const struct
    {
        juce::File target;
        const char* fragment;
    } cases[] = {{file("missing/new.wav"), "does not exist"}, {file("sub.wav"), "is a folder"}};

    for (const auto& c : cases)
    {
        try
        {
            StagedFile::checkWritable(c.target, "OUTPUT");
            ADD_FAILURE() << c.target.getFullPathName();
        }
        catch (const RenderError& error)
        {
            EXPECT_TRUE(juce::String(error.what()).contains(c.fragment)) << error.what();
            EXPECT_EQ(error.getExitStatus(), RenderError::failureStatus);
        }
    }

    // A write into a folder that vanished fails without leaving anything behind.
    StagedFile staged(file("missing/new.wav"));
    // Constructing for a missing folder does not throw; stage does, and it leaves no partial file.
    EXPECT_THROW(staged.stage("x", 1), RenderError);
    EXPECT_EQ(listFolder(), juce::StringArray("sub.wav"));
}
} // namespace
