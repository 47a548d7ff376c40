#include "platform/power.h"

#include "platform/child_process.h"
#include "support/fake_logind.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using platform::IdleSleepInhibitor;
using testsupport::FakeLogind;
using testsupport::PrivateBus;
using testsupport::PumpUntil;

class IdleSleep : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_bus.Address().empty()) << m_bus.Error();
        m_logind = std::make_unique<FakeLogind>(m_bus.Address());
        ASSERT_TRUE(m_logind->Ready());
    }

    PrivateBus m_bus;
    std::unique_ptr<FakeLogind> m_logind;
};

TEST_F(IdleSleep, LockIsTakenAndReleased)
{
    IdleSleepInhibitor inhibitor(m_bus.Address());
    std::string error;
    ASSERT_TRUE(inhibitor.Take(&error)) << error;
    EXPECT_TRUE(inhibitor.IsHeld());
    const auto locks = m_logind->Locks();
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].what, "idle");
    EXPECT_EQ(locks[0].who, "MERIDOX");
    EXPECT_EQ(locks[0].why, "Tessellor running");
    EXPECT_EQ(locks[0].mode, "block");
    EXPECT_FALSE(m_logind->IsReleased(0));

    // Asked again while held (a follow-up of the same run): still one lock.
    EXPECT_TRUE(inhibitor.Take(&error));
    EXPECT_EQ(m_logind->LockCount(), 1u);

    inhibitor.Release();
    EXPECT_FALSE(inhibitor.IsHeld());
    EXPECT_TRUE(PumpUntil([this] { return m_logind->IsReleased(0); }));
    inhibitor.Release();  // nothing held: nothing happens

    // The next run takes a new lock.
    ASSERT_TRUE(inhibitor.Take(&error)) << error;
    EXPECT_EQ(m_logind->LockCount(), 2u);
}

TEST_F(IdleSleep, LockEndsWithItsOwner)
{
    {
        IdleSleepInhibitor inhibitor(m_bus.Address());
        ASSERT_TRUE(inhibitor.Take());
    }
    EXPECT_TRUE(PumpUntil([this] { return m_logind->IsReleased(0); }));
}

TEST_F(IdleSleep, EngineChildDoesNotKeepTheLock)
{
    IdleSleepInhibitor inhibitor(m_bus.Address());
    ASSERT_TRUE(inhibitor.Take());
    platform::ChildProcess child;
    ASSERT_TRUE(child.Start({"sleep", "60"}));
    inhibitor.Release();
    EXPECT_TRUE(PumpUntil([this] { return m_logind->IsReleased(0); }));
    child.Kill();
    child.Wait();
}

TEST_F(IdleSleep, RefusalIsReportedWithItsReason)
{
    m_logind->RefuseInhibit(true);
    IdleSleepInhibitor inhibitor(m_bus.Address());
    std::string error;
    EXPECT_FALSE(inhibitor.Take(&error));
    EXPECT_FALSE(inhibitor.IsHeld());
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
}

TEST(IdleSleepWithoutBus, FailsWithAReason)
{
    // With the standard system-bus variable pointing at a missing socket, the empty address also
    // fails without reaching any real bus.
    const char* saved = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Copied, since a later setenv may reuse the storage getenv pointed to.
    const std::string savedValue = saved ? saved : "";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/meridox-system-bus", 1);
    for (const std::string address : {"", "unix:path=/nonexistent/meridox-bus"}) {
        IdleSleepInhibitor inhibitor(address);
        std::string error;
        EXPECT_FALSE(inhibitor.Take(&error)) << address;
        EXPECT_FALSE(inhibitor.IsHeld());
        EXPECT_FALSE(error.empty()) << address;
    }
    if (saved)
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", savedValue.c_str(), 1);
    else
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
