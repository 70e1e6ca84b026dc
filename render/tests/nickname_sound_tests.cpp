#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "core/unique_resource.h"
#include "render/nickname_effect.h"
#include "render_test_support.h"

namespace {

using lc::NicknameEffect;
using lc::rendertest::testNicknameKind;

std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t u16At(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::int16_t sampleAt(const std::vector<std::uint8_t>& bytes, std::size_t index)
{
    return static_cast<std::int16_t>(u16At(bytes, 44 + 2 * index));
}

TEST(NicknameEffectSound, IsOneMonoPcmWaveOfTheMotionSlotsLength)
{
    NicknameEffect effect(42, testNicknameKind);
    EXPECT_TRUE(effect.sound().empty());
    effect.synthesizeSound();
    const std::vector<std::uint8_t>& wave = effect.sound();
    ASSERT_EQ(wave.size(), 195848u);
    const struct {
        std::size_t at;
        const char* tag;
    } tags[] = {{0, "RIFF"}, {8, "WAVE"}, {12, "fmt "}, {36, "data"}};
    for (const auto& t : tags) EXPECT_EQ(std::memcmp(wave.data() + t.at, t.tag, 4), 0) << t.tag;
    const struct {
        std::size_t at;
        std::uint32_t value;
        int size;
    } fields[] = {{4, 195840, 4}, {16, 16, 4}, {20, 1, 2},  {22, 1, 2},     {24, 44100, 4},
                  {28, 88200, 4}, {32, 2, 2},  {34, 16, 2}, {40, 195804, 4}};
    for (const auto& f : fields)
        EXPECT_EQ(f.size == 4 ? u32At(wave, f.at) : u16At(wave, f.at), f.value) << "offset " << f.at;
    // 97902 samples are 2.22 s at 44100 Hz: the length of the motion slot.
    EXPECT_EQ(u32At(wave, 40) / 2, 97902u);
    EXPECT_EQ(u32At(wave, 40) / 2 * 1000 / 44100, NicknameEffect::motionDuration);
}

// The player reads the image through the system's RIFF reader: it must find
// the PCM format and the data chunk where the header says.
TEST(NicknameEffectSound, SystemRiffReaderFindsTheFormatAndTheData)
{
    NicknameEffect effect(42, testNicknameKind);
    effect.synthesizeSound();
    std::vector<std::uint8_t> wave = effect.sound();
    MMIOINFO memory{};
    memory.fccIOProc = FOURCC_MEM;
    memory.pchBuffer = reinterpret_cast<HPSTR>(wave.data());
    memory.cchBuffer = static_cast<LONG>(wave.size());
    const lc::UniqueMmio reader(mmioOpenW(nullptr, &memory, MMIO_READ));
    ASSERT_TRUE(reader);
    const HMMIO file = reader.get();
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    EXPECT_EQ(mmioDescend(file, &riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
    MMCKINFO chunk{};
    chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
    EXPECT_EQ(mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
    PCMWAVEFORMAT format{};
    EXPECT_EQ(mmioRead(file, reinterpret_cast<HPSTR>(&format), sizeof format), static_cast<LONG>(sizeof format));
    EXPECT_EQ(format.wf.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.wf.nChannels, 1);
    EXPECT_EQ(format.wf.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_EQ(mmioAscend(file, &chunk, 0), MMSYSERR_NOERROR);
    chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    EXPECT_EQ(mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
    EXPECT_EQ(chunk.cksize, 195804u);
    EXPECT_EQ(chunk.dwDataOffset, 44u);
}

TEST(NicknameEffectSound, LoudestSampleIsOneFifthOfFullScaleAndEnvelopesStartSilent)
{
    NicknameEffect effect(42, testNicknameKind);
    effect.synthesizeSound();
    const std::vector<std::uint8_t>& wave = effect.sound();
    int peak = 0;
    for (std::size_t i = 0; i < 97902; ++i) peak = std::max(peak, std::abs(static_cast<int>(sampleAt(wave, i))));
    EXPECT_EQ(peak, 6553);
    EXPECT_EQ(sampleAt(wave, 61740), 0);  // the sweep's first sample
    EXPECT_EQ(sampleAt(wave, 67032), 0);  // the thump's first sample
    EXPECT_NE(sampleAt(wave, 100), 0);    // the rising tone starts at 0.35 loudness
    EXPECT_NE(sampleAt(wave, 71442 + 10), 0);
}

// Samples of seed 42 worked out separately from the segment formulas (one
// unit of tolerance for the last bit of the maths library).
TEST(NicknameEffectSound, SamplesFollowTheSegmentFormulas)
{
    NicknameEffect effect(42, testNicknameKind);
    effect.synthesizeSound();
    const struct {
        std::size_t index;
        int value;
    } expected[] = {{1, -369},    {100, 861}, {5000, -444},  {30000, 369}, {61739, 975}, {61741, 5},    {62000, -1330},
                    {67031, 486}, {67033, 2}, {67500, 1124}, {71441, 2},   {71442, 539}, {80000, -175}, {97901, 0}};
    for (const auto& e : expected) EXPECT_NEAR(sampleAt(effect.sound(), e.index), e.value, 1) << "sample " << e.index;
}

TEST(NicknameEffectSound, SameSeedGivesTheSameBytesAndNoiseAdvancesTheGenerator)
{
    NicknameEffect first(9, testNicknameKind);
    NicknameEffect second(9, testNicknameKind);
    NicknameEffect other(10, testNicknameKind);
    first.synthesizeSound();
    second.synthesizeSound();
    other.synthesizeSound();
    EXPECT_EQ(first.sound(), second.sound());
    EXPECT_NE(first.sound(), other.sound());
    // The header is the same whatever the noise.
    EXPECT_TRUE(std::equal(first.sound().begin(), first.sound().begin() + 44, other.sound().begin()));

    // One noise value (two outputs) per sample of the first three segments.
    std::mt19937 reference(9);
    reference.discard(142884);
    const std::uint64_t a = reference();
    const std::uint64_t b = reference();
    EXPECT_EQ(first.random01(), static_cast<double>(b * 2097152 + (a >> 11)) / 9007199254740992.0);

    // So a pattern built after the sound differs from one built alone.
    NicknameEffect alone(9, testNicknameKind);
    alone.buildCracks();
    second.buildCracks();
    EXPECT_NE(alone.crackLines().front().points.front().x, second.crackLines().front().points.front().x);
}

TEST(NicknameEffectSound, NothingPlaysUntilASoundTriggerHasMadeTheBytes)
{
    NicknameEffect effect(1, testNicknameKind);
    effect.playSound();
    EXPECT_FALSE(effect.soundPlaying());
    EXPECT_TRUE(effect.sound().empty());
    ASSERT_EQ(effect.trigger(L"Motion_Swell", 100), 2);
    ASSERT_FALSE(effect.sound().empty());
    effect.playSound();
    // An asynchronous start is accepted before a device is opened (the
    // player's own thread opens it, as Wine does without any audio), so it
    // reports success here; the object stops it before its bytes go away.
    EXPECT_TRUE(effect.soundPlaying());
}

}  // namespace
