/*
 * Designs the parameter values of every factory kit and single sound. Each kit comes from a table
 * of plans, where a genre's character values are varied per slot by a repeatable random stream
 * seeded from the kit's file name. The one plan without a genre uses the hand-set default kit
 * instead, and kits that carry velAttack then get extra attack settings. Single sounds reuse the
 * same voice builders with fixed genres and force their pan to centre, and the three kick sounds
 * also receive synthesised WAV samples. Values stay unsnapped, and Voice keeps them in spec order
 * by key lookup.
 */
#include "PresetDesign.h"

namespace presetgen
{
// Every slot starts from the spec table's defaults, so a design only has to name the values it
// changes.
Voice::Voice()
{
    const auto& specs = tamborix::parameterSpecs();
    for (size_t i = 0; i < specs.size(); ++i)
        values[i] = specs[i].defaultValue;
}

// The key must name a spec; its index is the spec's distance from the table's start, which is also
// its position in values. Returning *this lets designs chain calls.
Voice& Voice::set (const char* key, double value)
{
    const auto* info = tamborix::findParameterSpec (key);
    jassert (info != nullptr);
    values[(size_t) (info - tamborix::parameterSpecs().data())] = value;
    return *this;
}

// Uses the same key-to-index lookup as set, so a get after a set on one key sees that value.
double Voice::get (const char* key) const
{
    const auto* info = tamborix::findParameterSpec (key);
    jassert (info != nullptr);
    return values[(size_t) (info - tamborix::parameterSpecs().data())];
}

namespace
{
    /** splitmix64, seeded from the document's file name: every document has its own variations
        and the same ones on every run. */
    struct Rng
    {
        // Each byte of the UTF-8 name is folded into the state by xor and multiply, so equal names
        // give equal streams and renaming a document reseeds all of its values.
        explicit Rng (const juce::String& seedText)
        {
            for (auto* p = seedText.toRawUTF8(); *p != 0; ++p)
                state = (state ^ (uint8_t) *p) * 0x100000001b3ULL;
        }

        // One splitmix64 step: the state advances by a fixed increment, and the mixed result's top
        // 53 bits divided by 2 to the 53rd give a value in [0, 1).
        double next()
        {
            auto z = (state += 0x9e3779b97f4a7c15ULL);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            z ^= z >> 31;
            return (double) (z >> 11) * (1.0 / 9007199254740992.0);
        }

        // range is uniform over [low, high) and also serves negative bounds such as range (-35,
        // -15); around multiplies centre by a factor within spread of one.
        double range (double low, double high) { return low + (high - low) * next(); }
        double around (double centre, double spread) { return centre * range (1.0 - spread, 1.0 + spread); }
        // Every helper draws exactly one number, so each call advances the stream once whatever
        // its outcome.
        bool chance (double probability) { return next() < probability; }

        uint64_t state = 0xcbf29ce484222325ULL;
    };

    /** The character of a kit family; every kit of a family varies around these. */
    struct Genre
    {
        // The kick fields feed only the kick, the snare fields the two snares, and the hat fields
        // the three hats; drive reaches every voice but the kick, scaled per voice, while fm feeds
        // rim, hats and crash.
        double kickPitch, kickDecay, kickSweep, kickDrive, kickCutoff;
        double snarePitch, snareNoiseDecay, snareMix;
        double clapDecay, clapStutter;
        double rimPitch;
        double hatPitch, hatCutoff, closedDecay, openDecay;
        double tomPitch, tomDecay;
        double crashDecay;
        double drive;   // drive of the other voices
        double fm;      // noise modulation of the metallic voices
        double grain;   // scales the noise colour: below 1 darker and grainier
        // squareBodies lets the snares pick waveform 3 and, together with drive above 4, switches
        // the toms to waveform 1.
        bool squareBodies;
    };

    //                          kick: pitch decay sweep drive cutoff | snare: pitch noise mix | clap | rim | hats: pitch cutoff closed open | toms | crash | drive fm grain square
    const Genre deepHouse   { 31.5, 0.42, 30, 1.0, 6000,   54, 0.24, 0.60,  0.38, 0.80,  76,  60, 6500, 0.060, 0.60,  45, 0.45,  2.0,  0.5, 0.00, 0.80, false };
    // Values fill the fields in declaration order, so moving a field in the struct silently
    // changes its meaning in every row; the column header above follows that order.
    const Genre drumAndBass { 35.0, 0.26, 36, 2.5, 9000,   59, 0.20, 0.62,  0.25, 0.75,  79,  66, 8500, 0.045, 0.45,  50, 0.30,  1.8,  2.0, 0.05, 1.00, false };
    const Genre electro     { 31.0, 0.75, 24, 1.5, 5000,   56, 0.22, 0.55,  0.30, 0.90,  74,  64, 7500, 0.050, 0.50,  47, 0.40,  2.2,  1.0, 0.10, 0.90, true  };
    const Genre industrial  { 33.0, 0.38, 40, 10., 4000,   50, 0.30, 0.70,  0.35, 0.70,  70,  58, 5500, 0.070, 0.70,  43, 0.50,  2.4,  8.0, 0.35, 0.50, true  };
    const Genre minimal     { 34.0, 0.22, 28, 0.5, 8000,   61, 0.14, 0.50,  0.20, 0.80,  81,  70, 9000, 0.035, 0.30,  52, 0.22,  1.4,  0.3, 0.00, 1.10, false };
    const Genre techno      { 32.5, 0.36, 34, 4.0, 5000,   55, 0.22, 0.62,  0.30, 0.85,  77,  62, 7500, 0.050, 0.50,  46, 0.38,  2.0,  1.5, 0.10, 0.90, false };
    const Genre trap        { 29.5, 1.60, 14, 3.0, 3000,   62, 0.18, 0.65,  0.28, 0.85,  80,  68, 9000, 0.030, 0.35,  48, 0.45,  1.8,  1.0, 0.00, 1.00, false };
    const Genre dirtPunch   { 33.5, 0.34, 38, 7.0, 6000,   53, 0.26, 0.68,  0.32, 0.80,  73,  61, 7000, 0.060, 0.55,  45, 0.42,  2.2,  5.0, 0.25, 0.70, true  };
    const Genre elektro     { 31.5, 0.60, 28, 2.0, 5500,   57, 0.21, 0.58,  0.30, 0.90,  75,  65, 8000, 0.045, 0.48,  48, 0.38,  2.0,  2.0, 0.20, 0.90, true  };
    const Genre rough       { 33.0, 0.40, 36, 6.0, 4500,   51, 0.28, 0.70,  0.34, 0.75,  71,  59, 6000, 0.065, 0.65,  44, 0.48,  2.3,  4.0, 0.30, 0.60, false };

    /** Drive makes the soft clipper louder; this keeps the voices near one level. */
    double levelFor (double baseVolume, double drive)
    {
        // The factor is 1.5 over the square root of one plus drive, capped at one: any drive up to
        // 1.25 keeps the full base volume, and drive 8 halves it, since 1.5 / 3 = 0.5.
        return baseVolume * std::min (1.0, 1.5 / std::sqrt (1.0 + drive));
    }

    Voice kick (const Genre& g, Rng& r)
    {
        // Drawn once so that distDrive and the level compensation in masterVol use the same
        // number.
        const auto drive = g.kickDrive * r.range (0.8, 1.2);
        Voice v;
        // The chained sets evaluate left to right, so each parameter always takes the same draw
        // from the stream; adding, removing or reordering a random call shifts every later draw
        // and changes every parameter and voice built after it.
        v.set ("oscPitch", g.kickPitch + r.range (-1.2, 1.2))
         .set ("oscDecay", g.kickDecay * r.range (0.85, 1.15))
         .set ("oscShape", r.range (15, 40))
         .set ("sourceMix", r.range (0.1, 0.22))
         .set ("noiseDecay", r.range (0.008, 0.02))
         .set ("noiseShape", -40)
         .set ("noiseFilterCutoff", 4000 * g.grain * r.range (0.8, 1.25))
         .set ("pitchEnvAmount", g.kickSweep * r.range (0.85, 1.15))
         .set ("pitchEnvDecay", r.range (0.03, 0.06) * (g.kickDecay > 1.0 ? 1.6 : 1.0))
         .set ("pitchEnvShape", r.range (-35, -15))
         .set ("filterCutoff", g.kickCutoff * r.range (0.85, 1.15))
         .set ("filterRes", r.range (0.8, 1.1))
         .set ("filterEnvAmount", r.range (0.1, 0.3))
         .set ("distDrive", drive)
         .set ("eqFreq", r.range (55, 80))
         .set ("eqGain", r.range (2, 4.5))
         .set ("eqQ", r.range (1.0, 1.6))
         .set ("masterVol", levelFor (0.9, drive))
         .set ("velVol", r.range (0.6, 0.8))
         .set ("velPitch", r.range (0.2, 0.4));
        return v;
    }

    Voice rim (const Genre& g, Rng& r)
    {
        // The metallic choice is drawn first and then decides both the waveform and which pitch
        // range is used.
        const auto metallic = r.chance (0.4);
        Voice v;
        v.set ("oscWaveform", metallic ? 4 : 1)
         .set ("oscPitch", metallic ? r.range (62, 68) : g.rimPitch + r.range (-2, 2))
         .set ("oscDecay", r.range (0.02, 0.045))
         .set ("oscShape", -20)
         .set ("sourceMix", r.range (0.3, 0.45))
         .set ("noiseDecay", r.range (0.015, 0.03))
         .set ("noiseShape", -30)
         .set ("noiseFilterCutoff", std::min (19000.0, r.range (9000, 14000) * g.grain))
         .set ("pitchEnvAmount", r.range (7, 12))
         .set ("pitchEnvDecay", r.range (0.004, 0.01))
         .set ("filterType", r.range (0.4, 0.8))
         .set ("filterCutoff", r.range (3000, 6000))
         .set ("filterRes", r.range (1.5, 3))
         .set ("distDrive", g.drive * 0.5)
         .set ("eqFreq", r.range (1500, 2500))
         .set ("eqGain", r.range (3, 5))
         .set ("eqQ", 1.5)
         .set ("xModAmount", g.fm * 0.5)
         .set ("masterVol", levelFor (0.72, g.drive * 0.5))
         .set ("velVol", 0.75);
        return v;
    }

    Voice snare (const Genre& g, Rng& r)
    {
        // Snares run 0.5 to 1.5 above the genre's drive; the same value sets distDrive and the
        // level compensation.
        const auto drive = g.drive + r.range (0.5, 1.5);
        Voice v;
        // The first chance is drawn only for square-body genres, because && stops early, so this
        // step takes one or two draws and shifts everything after it. Square genres get waveform 3
        // half the time; otherwise waveforms 1 and 0 are equally likely.
        v.set ("oscWaveform", g.squareBodies && r.chance (0.5) ? 3 : (r.chance (0.5) ? 1 : 0))
         .set ("oscPitch", g.snarePitch + r.range (-1.5, 1.5))
         .set ("oscDecay", r.range (0.08, 0.14))
         .set ("oscShape", 10)
         .set ("sourceMix", g.snareMix + r.range (-0.05, 0.05))
         .set ("noiseDecay", g.snareNoiseDecay * r.range (0.85, 1.15))
         .set ("noiseShape", r.range (10, 25))
         .set ("noiseFilterCutoff", std::min (19000.0, r.range (8000, 13000) * g.grain))
         .set ("noiseStereo", r.range (0.2, 0.4))
         .set ("pitchEnvAmount", r.range (8, 14))
         .set ("pitchEnvDecay", r.range (0.015, 0.03))
         .set ("pitchEnvShape", -20)
         .set ("filterCutoff", r.range (9000, 14000))
         .set ("filterRes", r.range (0.8, 1.0))
         .set ("distDrive", drive)
         .set ("eqFreq", r.range (180, 240))
         .set ("eqGain", r.range (2, 3))
         .set ("eqQ", 1.2)
         .set ("masterVol", levelFor (0.85, drive))
         .set ("velVol", 0.7)
         .set ("velNoise", 0.3);
        return v;
    }

    Voice snare2 (const Genre& g, Rng& r)
    {
        // Snare 2 sits 4 to 7 above the genre's snarePitch and keeps only 50 to 70 percent of its
        // noise decay.
        const auto drive = g.drive + r.range (0.0, 1.0);
        Voice v;
        v.set ("oscWaveform", g.squareBodies ? 3 : 1)
         .set ("oscPitch", g.snarePitch + r.range (4, 7))
         .set ("oscDecay", r.range (0.05, 0.09))
         .set ("oscShape", -10)
         .set ("sourceMix", r.range (0.7, 0.8))
         .set ("noiseDecay", g.snareNoiseDecay * r.range (0.5, 0.7))
         .set ("noiseShape", -10)
         .set ("noiseFilterCutoff", std::min (19000.0, r.range (12000, 16000) * g.grain))
         .set ("noiseStereo", r.range (0.1, 0.3))
         .set ("pitchEnvAmount", r.range (10, 16))
         .set ("pitchEnvDecay", r.range (0.01, 0.02))
         .set ("filterType", r.range (0.5, 1.2))
         .set ("filterCutoff", r.range (4000, 7000))
         .set ("filterRes", r.range (0.9, 1.2))
         .set ("distDrive", drive)
         .set ("eqFreq", r.range (3000, 5000))
         .set ("eqGain", r.range (1.5, 3))
         .set ("masterVol", levelFor (0.8, drive))
         .set ("velVol", 0.75)
         .set ("velNoise", 0.2);
        return v;
    }

    Voice clap (const Genre& g, Rng& r)
    {
        Voice v;
        // Clap noise decay stays within 15 percent of the genre's clapDecay and stutter strength
        // within 0.05 of clapStutter; the other values are fixed ranges.
        v.set ("oscWaveform", 2)
         .set ("oscPitch", r.range (64, 70))
         .set ("oscDecay", r.range (0.05, 0.1))
         .set ("oscShape", -30)
         .set ("sourceMix", r.range (0.85, 0.92))
         .set ("noiseDecay", g.clapDecay * r.range (0.85, 1.15))
         .set ("noiseShape", r.range (-15, 5))
         .set ("noiseFilterCutoff", std::min (19000.0, r.range (6000, 9000) * g.grain))
         .set ("noiseStereo", r.range (0.3, 0.5))
         .set ("stutterLength", r.range (0.4, 0.7))
         .set ("stutterStrength", g.clapStutter + r.range (-0.05, 0.05))
         .set ("filterType", 1)
         .set ("filterCutoff", r.range (1100, 1800))
         .set ("filterRes", r.range (1.2, 2))
         .set ("filterEnvAmount", r.range (0.2, 0.35))
         .set ("distDrive", g.drive)
         .set ("eqFreq", 2500)
         .set ("eqGain", 2)
         .set ("masterVol", levelFor (0.85, g.drive))
         .set ("velVol", 0.75);
        return v;
    }

    // semitones, decayScale and eqFreq set a tom's place in the kit; designKit passes 0, 5 and 10
    // for the low, mid and high toms.
    Voice tom (const Genre& g, Rng& r, double semitones, double decayScale, double eqFreq)
    {
        Voice v;
        // Waveform 1 applies only to genres with square bodies and drive above 4, which among the
        // shown genres are industrial and dirtPunch; all others use 0.
        v.set ("oscWaveform", g.squareBodies && g.drive > 4 ? 1 : 0)
         .set ("oscPitch", g.tomPitch + semitones + r.range (-0.7, 0.7))
         .set ("oscDecay", g.tomDecay * decayScale * r.range (0.9, 1.1))
         .set ("oscShape", r.range (15, 30))
         .set ("sourceMix", r.range (0.1, 0.16))
         .set ("noiseDecay", r.range (0.02, 0.04))
         .set ("noiseFilterCutoff", r.range (3000, 5000))
         .set ("pitchEnvAmount", r.range (5, 9))
         .set ("pitchEnvDecay", r.range (0.08, 0.15))
         .set ("pitchEnvShape", -15)
         .set ("filterCutoff", r.range (10000, 15000))
         .set ("filterRes", 0.8)
         .set ("distDrive", g.drive * 0.5)
         .set ("eqFreq", eqFreq)
         .set ("eqGain", 2)
         .set ("masterVol", levelFor (0.78, g.drive * 0.5))
         .set ("velVol", 0.7)
         .set ("velPitch", r.range (0.2, 0.3));
        return v;
    }

    /** Closed, pedal and open hats share choke group A so each cuts the others. */
    Voice hat (const Genre& g, Rng& r, double decay, double shape, double volume)
    {
        Voice v;
        v.set ("oscWaveform", 4)
         .set ("oscPitch", g.hatPitch + r.range (-2, 2))
         .set ("oscDecay", decay * r.range (0.9, 1.1))
         .set ("oscShape", shape + r.range (-10, 10))
         .set ("sourceMix", r.range (0.55, 0.7))
         .set ("noiseDecay", decay * r.range (0.8, 1.0))
         .set ("noiseShape", shape)
         .set ("noiseFilterCutoff", r.range (15000, 19500))
         .set ("noiseStereo", r.range (0.4, 0.6))
         .set ("xModAmount", g.fm * r.range (0.8, 1.2))
         .set ("filterType", 2)
         .set ("filterCutoff", g.hatCutoff * r.range (0.9, 1.1))
         .set ("filterRes", r.range (1.4, 2.0))
         .set ("distDrive", g.drive * 0.3)
         .set ("eqFreq", r.range (9000, 11000))
         .set ("eqGain", r.range (2, 4))
         .set ("eqQ", 0.8)
         .set ("chokeGroup", 1)
         .set ("masterVol", levelFor (volume, g.drive * 0.3))
         .set ("velVol", 0.8)
         .set ("velCut", 0.2);
        return v;
    }

    Voice pedalHat (const Genre& g, Rng& r)
    {
        // Starts from a full hat, so it takes the same draws as one and then adds its own
        // noiseAttack draw; the get calls read the hat's values, lowering pitch by 1 and cutoff by
        // 10 percent.
        auto v = hat (g, r, g.closedDecay * 1.8, -20, 0.6);
        v.set ("oscPitch", v.get ("oscPitch") - 1)
         .set ("noiseAttack", r.range (0.003, 0.006))
         .set ("filterCutoff", v.get ("filterCutoff") * 0.9);
        return v;
    }

    Voice crash (const Genre& g, Rng& r)
    {
        Voice v;
        // Both decays follow the genre's crashDecay, with the noise tail at 65 to 85 percent of it
        // against the oscillator's 85 to 115.
        v.set ("oscWaveform", 4)
         .set ("oscPitch", r.range (85, 100))
         .set ("oscDecay", g.crashDecay * r.range (0.85, 1.15))
         .set ("oscShape", -20)
         .set ("sourceMix", r.range (0.45, 0.6))
         .set ("noiseDecay", g.crashDecay * r.range (0.65, 0.85))
         .set ("noiseShape", -10)
         .set ("noiseFilterCutoff", std::min (19500.0, r.range (15000, 19000) * g.grain))
         .set ("noiseStereo", r.range (0.7, 0.9))
         .set ("xModAmount", g.fm + 0.1)
         .set ("filterType", 2)
         .set ("filterCutoff", r.range (3000, 5000))
         .set ("filterRes", 0.8)
         .set ("distDrive", g.drive * 0.3)
         .set ("masterVol", levelFor (0.65, g.drive * 0.3))
         .set ("velVol", 0.8);
        return v;
    }

    KitVoices designKit (const Genre& g, const juce::String& fileName)
    {
        Rng r (fileName);
        // A braced list is evaluated left to right, so voices are built in slot order; the kick
        // takes the first draws and the crash the last, before the pans.
        KitVoices voices { kick (g, r), rim (g, r), snare (g, r), clap (g, r), snare2 (g, r),
                           tom (g, r, 0, 1.2, 110), hat (g, r, g.closedDecay, -30, 0.65), tom (g, r, 5, 1.0, 160),
                           pedalHat (g, r), tom (g, r, 10, 0.85, 220), hat (g, r, g.openDecay, -5, 0.6), crash (g, r) };

        // Base pan per slot, with up to 0.05 of jitter drawn after all voices, so slot 9 lands in
        // [0.35, 0.45]. Slot 0 is held at 0 and, because it takes the other branch, draws nothing.
        const double pans[tamborix::numSounds] = { 0.0, -0.15, -0.05, 0.08, 0.12, -0.35, 0.3, 0.05, 0.25, 0.4, 0.35, -0.25 };
        for (size_t s = 0; s < voices.size(); ++s)
            voices[s].set ("pan", s == 0 ? 0.0 : pans[s] + r.range (-0.05, 0.05));

        return voices;
    }

    /** Velocity softens the attack of the noisy voices: hard hits snap, soft hits swell. */
    void addVelocityAttack (KitVoices& voices)
    {
        // Slot 8 already has a noiseAttack from pedalHat, so only velAttack is set there; slots 0,
        // 1, 5, 7 and 9 keep velAttack at its default.
        voices[2].set ("noiseAttack", 0.002).set ("velAttack", -0.3);
        voices[3].set ("noiseAttack", 0.003).set ("velAttack", -0.4);
        voices[4].set ("noiseAttack", 0.002).set ("velAttack", -0.25);
        voices[6].set ("noiseAttack", 0.001).set ("velAttack", -0.5);
        voices[8].set ("velAttack", -0.35);
        voices[10].set ("noiseAttack", 0.002).set ("velAttack", -0.3);
        voices[11].set ("noiseAttack", 0.004).set ("velAttack", -0.2);
    }

    /** The default kit, set by hand: every value that differs from its parameter's default. */
    KitVoices zevediVoices()
    {
        // Starts from defaults, so any parameter not named for a slot is written at its default;
        // nothing in this kit uses the random stream.
        KitVoices v;

        v[0].set ("oscPitch", 29.28).set ("oscDecay", 0.111).set ("sourceMix", 0.22).set ("noiseDecay", 0.201)
            .set ("filterCutoff", 162).set ("oscShape", 35).set ("pitchEnvAmount", 36).set ("pitchEnvDecay", 0.045)
            .set ("pitchEnvShape", -25).set ("noiseFilterCutoff", 2400).set ("noiseShape", -40).set ("filterRes", 1.2)
            .set ("filterEnvAmount", 0.35).set ("distDrive", 2.5).set ("eqFreq", 62).set ("eqGain", 3.5)
            .set ("eqQ", 1.4).set ("masterVol", 0.9).set ("velVol", 0.7).set ("velPitch", 0.25);

        v[1].set ("oscWaveform", 4).set ("oscPitch", 44.99).set ("oscDecay", 0.031).set ("sourceMix", 0.18)
            .set ("noiseDecay", 0.035).set ("filterCutoff", 8051).set ("pan", -0.07).set ("oscShape", -15)
            .set ("noiseFilterCutoff", 11000).set ("pitchEnvAmount", 24).set ("pitchEnvDecay", 0.01).set ("filterRes", 1.6)
            .set ("eqFreq", 1800).set ("eqGain", 4).set ("eqQ", 2).set ("masterVol", 0.75).set ("velVol", 0.8)
            .set ("distDrive", 3);

        v[2].set ("oscWaveform", 3).set ("oscPitch", 39.40).set ("oscDecay", 0.104).set ("sourceMix", 0.10)
            .set ("noiseDecay", 0.355).set ("filterCutoff", 8815).set ("pan", -0.19).set ("pitchEnvAmount", 19)
            .set ("pitchEnvDecay", 0.03).set ("oscShape", 10).set ("noiseShape", 15).set ("noiseFilterCutoff", 9500)
            .set ("noiseStereo", 0.35).set ("filterRes", 0.9).set ("distDrive", 4).set ("eqFreq", 220)
            .set ("eqGain", 2.5).set ("velNoise", 0.4).set ("velVol", 0.75).set ("velCut", 0.2);

        v[3].set ("oscWaveform", 2).set ("oscPitch", 68.36).set ("oscDecay", 0.463).set ("sourceMix", 0.68)
            .set ("noiseDecay", 0.449).set ("filterCutoff", 2225).set ("pan", 0.07).set ("stutterLength", 0.55)
            .set ("stutterStrength", 0.85).set ("filterType", 1).set ("filterRes", 1.8).set ("oscShape", -40)
            .set ("noiseShape", -10).set ("noiseFilterCutoff", 7200).set ("noiseStereo", 0.45)
            .set ("filterEnvAmount", 0.25).set ("masterVol", 1.0).set ("velVol", 0.8).set ("velNoise", 0.3);

        v[4].set ("oscWaveform", 3).set ("oscPitch", 47.03).set ("oscDecay", 0.147).set ("noiseDecay", 0.459)
            .set ("filterCutoff", 3013).set ("pan", 0.27).set ("pitchEnvAmount", 12).set ("pitchEnvDecay", 0.025)
            .set ("oscShape", -10).set ("noiseShape", -20).set ("noiseFilterCutoff", 6000).set ("noiseStereo", 0.2)
            .set ("filterRes", 1.1).set ("filterType", 0.4).set ("distDrive", 2.5).set ("eqFreq", 3500)
            .set ("eqGain", 3).set ("eqQ", 0.8).set ("velVol", 0.75);

        // The three toms share every value except pitch, decay, noise decay, cutoff and pan.
        const auto tomVoice = [] (Voice& t, double pitch, double decay, double noiseDecay, double cutoff, double pan)
        {
            t.set ("oscPitch", pitch).set ("oscDecay", decay).set ("sourceMix", 0.11).set ("noiseDecay", noiseDecay)
             .set ("filterCutoff", cutoff).set ("pan", pan).set ("pitchEnvAmount", 7).set ("pitchEnvDecay", 0.12)
             .set ("pitchEnvShape", -10).set ("oscShape", 20).set ("noiseFilterCutoff", 4000).set ("filterRes", 0.8)
             .set ("eqFreq", 120).set ("eqGain", 2).set ("masterVol", 0.95).set ("velVol", 0.7)
             .set ("velPitch", 0.3).set ("velDecay", 0.2);
        };
        // Slots 5, 7 and 9 are the low, mid and high toms, matching the slot names the document
        // writer stores.
        tomVoice (v[5], 52.21, 0.333, 0.034, 15200, 0.04);
        tomVoice (v[7], 54.81, 0.545, 0.026, 14585, 0.33);
        tomVoice (v[9], 49.86, 0.312, 0.033, 13129, -0.60);

        v[6].set ("oscWaveform", 4).set ("oscPitch", 57.79).set ("oscDecay", 0.543).set ("noiseDecay", 0.182)
            .set ("filterCutoff", 6394).set ("chokeGroup", 1).set ("pan", 0.46).set ("oscShape", -60)
            .set ("noiseShape", -50).set ("noiseFilterCutoff", 16000).set ("noiseStereo", 0.5).set ("filterType", 2)
            .set ("filterRes", 1.2).set ("masterVol", 0.95).set ("velVol", 0.85).set ("eqFreq", 9000)
            .set ("eqGain", 3).set ("velCut", 0.3);

        v[8].set ("oscWaveform", 4).set ("oscPitch", 85.67).set ("oscDecay", 0.290).set ("sourceMix", 0.28)
            .set ("noiseDecay", 0.129).set ("filterCutoff", 8259).set ("chokeGroup", 1).set ("pan", -0.13)
            .set ("oscShape", -50).set ("noiseShape", -40).set ("noiseFilterCutoff", 14000).set ("noiseStereo", 0.3)
            .set ("filterType", 2).set ("filterRes", 2.2).set ("masterVol", 1.0).set ("velVol", 0.85)
            .set ("noiseAttack", 0.004).set ("eqFreq", 9500).set ("eqGain", 6);

        v[10].set ("oscWaveform", 4).set ("oscPitch", 58.79).set ("oscDecay", 1.022).set ("noiseDecay", 0.466)
             .set ("filterCutoff", 6087).set ("chokeGroup", 1).set ("pan", 0.38).set ("oscShape", -30)
             .set ("noiseShape", -20).set ("noiseFilterCutoff", 16000).set ("noiseStereo", 0.6).set ("filterType", 2)
             .set ("filterRes", 1.2).set ("masterVol", 0.9).set ("velVol", 0.85).set ("eqFreq", 9000)
             .set ("eqGain", 3).set ("velCut", 0.3);

        v[11].set ("oscWaveform", 4).set ("oscPitch", 103.37).set ("oscDecay", 2.419).set ("sourceMix", 0.07)
             .set ("noiseDecay", 1.352).set ("filterCutoff", 2590).set ("pan", 0.09).set ("oscShape", -20)
             .set ("noiseShape", -10).set ("noiseFilterCutoff", 15000).set ("noiseStereo", 0.8).set ("filterType", 2)
             .set ("filterRes", 0.9).set ("xModAmount", 0.15).set ("masterVol", 0.85).set ("velVol", 0.8)
             .set ("velCut", 0.2).set ("eqFreq", 6000).set ("eqGain", -2);

        return v;
    }

    struct KitPlan
    {
        const char* fileName;
        const Genre* genre;     // nullptr: the hand-made default kit
        TextForm form;
        TrailingOrder order;
        // Copied straight onto the KitDocument; withVelAttack also makes designKits apply
        // addVelocityAttack.
        bool withVelAttack, withEditorSize;
    };

    constexpr auto juceForm = TextForm::juce;
    constexpr auto otherForm = TextForm::other;
    constexpr auto mapFirst = TrailingOrder::mappingThenMetadata;
    constexpr auto metaFirst = TrailingOrder::metadataThenMapping;

    // Row order is the order designKits returns. fileName both names the stored file and seeds
    // that kit's random stream, so renaming a row re-rolls its values. Only Electro Kit 01 and
    // Trap 01 carry velAttack.
    const KitPlan kitPlans[] = {
        { "Default__Deep House Kit 01.xml", &deepHouse, juceForm, mapFirst, false, false },
        { "Default__Deep House Kit 02.xml", &deepHouse, juceForm, mapFirst, false, false },
        { "Default__Deep House Kit 03.xml", &deepHouse, juceForm, mapFirst, false, false },
        { "Default__Deep House Kit 04.xml", &deepHouse, juceForm, mapFirst, false, false },
        { "Default__Deep House Kit 05.xml", &deepHouse, juceForm, mapFirst, false, false },
        { "Default__DnB Kit 01.xml", &drumAndBass, juceForm, mapFirst, false, false },
        { "Default__DnB Kit 02.xml", &drumAndBass, otherForm, mapFirst, false, false },
        { "Default__DnB Kit 03.xml", &drumAndBass, otherForm, mapFirst, false, false },
        { "Default__DnB Kit 04.xml", &drumAndBass, otherForm, mapFirst, false, false },
        { "Default__DnB Kit 05.xml", &drumAndBass, juceForm, mapFirst, false, false },
        { "Default__Electro Kit 01.xml", &electro, juceForm, metaFirst, true, true },
        { "Default__Industrial Kit 01.xml", &industrial, juceForm, mapFirst, false, false },
        { "Default__Industrial Kit 02.xml", &industrial, juceForm, mapFirst, false, false },
        { "Default__Industrial Kit 03.xml", &industrial, juceForm, mapFirst, false, false },
        { "Default__Industrial Kit 04.xml", &industrial, juceForm, mapFirst, false, false },
        { "Default__Industrial Kit 05.xml", &industrial, juceForm, mapFirst, false, false },
        { "Default__Minimal Kit 01.xml", &minimal, otherForm, mapFirst, false, false },
        { "Default__Minimal Kit 02.xml", &minimal, otherForm, mapFirst, false, false },
        { "Default__Minimal Kit 03.xml", &minimal, otherForm, mapFirst, false, false },
        { "Default__Minimal Kit 04.xml", &minimal, otherForm, mapFirst, false, false },
        { "Default__Minimal Kit 05.xml", &minimal, otherForm, mapFirst, false, false },
        { "Default__Tech Kit 02.xml", &techno, juceForm, mapFirst, false, false },
        { "Default__Tech Kit 03.xml", &techno, juceForm, mapFirst, false, false },
        { "Default__Tech Kit 04.xml", &techno, otherForm, mapFirst, false, false },
        { "Default__Tech Kit 05.xml", &techno, otherForm, mapFirst, false, false },
        { "Default__Tech Kit 06.xml", &techno, juceForm, mapFirst, false, false },
        { "Default__Tech kit 01.xml", &techno, juceForm, mapFirst, false, false },
        { "Default__Trap 01.xml", &trap, juceForm, metaFirst, true, true },
        { "Default__Zevedi.xml", nullptr, juceForm, metaFirst, false, false },
        { "QXV__Dirt Punch [qxv].xml", &dirtPunch, juceForm, metaFirst, false, true },
        { "QXV__Elektro 2 [qxv].xml", &elektro, juceForm, metaFirst, false, true },
        { "QXV__Elektro [qxv].xml", &elektro, juceForm, metaFirst, false, false },
        { "QXV__Rough [qxv].xml", &rough, juceForm, metaFirst, false, false },
    };

    // Builds a kick voice from fixed arguments with no random draws, so its values do not depend
    // on the document's name; among these designs only this one uses waveform 5.
    Voice sampledKick (double decay, double shape, double mix, double noiseDecay, double drive, double cutoff,
                       double eqFreq, double eqGain)
    {
        Voice v;
        v.set ("oscWaveform", 5)
         .set ("oscDecay", decay)
         .set ("oscShape", shape)
         .set ("sourceMix", mix)
         .set ("noiseDecay", noiseDecay)
         .set ("noiseShape", -40)
         .set ("noiseFilterCutoff", 5000)
         .set ("filterCutoff", cutoff)
         .set ("filterRes", 0.8)
         .set ("distDrive", drive)
         .set ("eqFreq", eqFreq)
         .set ("eqGain", eqGain)
         .set ("eqQ", 1.2)
         .set ("masterVol", levelFor (0.85, drive))
         .set ("velVol", 0.7);
        return v;
    }

    /** A single sound stays centred: it may land in any slot. */
    Voice centred (Voice v) { return v.set ("pan", 0.0); }
} // namespace

std::vector<KitDocument> designKits()
{
    std::vector<KitDocument> kits;
    for (auto& plan : kitPlans)
    {
        KitDocument kit;
        kit.fileName = plan.fileName;
        // A null genre selects the hand-set default kit; every other plan is designed from its
        // genre and seeded by its file name.
        kit.voices = plan.genre != nullptr ? designKit (*plan.genre, plan.fileName) : zevediVoices();
        kit.withVelAttack = plan.withVelAttack;
        kit.withEditorSize = plan.withEditorSize;
        kit.order = plan.order;
        kit.form = plan.form;

        // The attack settings are applied after the design, so they override whatever the genre
        // builders set for those keys.
        if (kit.withVelAttack)
            addVelocityAttack (kit.voices);

        kits.push_back (std::move (kit));
    }
    return kits;
}

std::vector<SoundDocument> designSounds()
{
    // Each sound gets its own stream seeded from its file name, and centred runs after the design,
    // so the pan is always 0 whatever the builder set.
    const auto sound = [] (const char* fileName, const char* storedName, bool withVelAttack, auto design)
    {
        SoundDocument doc;
        doc.fileName = fileName;
        doc.storedName = storedName;
        doc.withVelAttack = withVelAttack;
        Rng r (doc.fileName);
        doc.voice = centred (design (r));
        return doc;
    };

    std::vector<SoundDocument> sounds;
    // The hat sounds leave out velAttack; every other single sound keeps it.
    sounds.push_back (sound ("Hihats__Hat Closed 01.xml", "Hihats/Hat_Closed_01", false,
                             [] (Rng& r) { return hat (techno, r, 0.05, -30, 0.65); }));
    sounds.push_back (sound ("Hihats__Hat Open 01.xml", "Hihats/Hat_Open_01", false,
                             [] (Rng& r) { return hat (techno, r, 0.55, -5, 0.6); }));
    sounds.push_back (sound ("Hihats__Hat Pedal 01.xml", "Hats/Hat_Pedal_01", false,
                             [] (Rng& r) { return pedalHat (techno, r); }));

    sounds.push_back (sound ("Kicks__Kick 01.xml", "Kicks/Kick_01", true,
                             [] (Rng&) { return sampledKick (0.18, 40, 0.25, 0.01, 1.2, 16000, 65, 2.5); }));
    sounds.push_back (sound ("Kicks__Kick 02.xml", "Kicks/Kick_02", true,
                             [] (Rng&) { return sampledKick (0.8, 50, 0.12, 0.008, 1.5, 9000, 50, 3); }));
    sounds.push_back (sound ("Kicks__Kick 03.xml", "Kicks/Kick_03", true,
                             [] (Rng&) { return sampledKick (0.16, 30, 0.3, 0.015, 3, 14000, 80, 3); }));
    // Indexes 3 to 5 are the three kicks pushed just above, after the three hats, so inserting a
    // sound before them would put these samples on other documents. At 44100 Hz, 5302 frames last
    // about 0.12 s; at 48000 Hz, 29190 frames last about 0.61 s.
    sounds[3].sample = synthesiseKick ({ 44100.0, 5302, 180.0, 55.0, 0.018, 0.05, 0.25, 1.2 });
    sounds[4].sample = synthesiseKick ({ 48000.0, 29190, 120.0, 46.0, 0.05, 0.22, 0.15, 1.5 });
    sounds[5].sample = synthesiseKick ({ 44100.0, 5302, 260.0, 62.0, 0.01, 0.04, 0.4, 2.5 });

    // Rims and snares reuse the kit builders with one fixed genre each, so the genre sets their
    // character while the file name only seeds their variations.
    sounds.push_back (sound ("Rimshots__Rim 01.xml", "Rim/Rim_01", true, [] (Rng& r) { return rim (techno, r); }));
    sounds.push_back (sound ("Rimshots__Rim 02.xml", "Rim/Rim_02", true, [] (Rng& r) { return rim (minimal, r); }));
    sounds.push_back (sound ("Rimshots__Rim 03.xml", "Sounds/Rim/Rim_03", true, [] (Rng& r) { return rim (industrial, r); }));
    sounds.push_back (sound ("Snares__Snare 01.xml", "Snares/Snare_01", true, [] (Rng& r) { return snare (techno, r); }));
    sounds.push_back (sound ("Snares__Snare 02.xml", "Snares/Snare 02", true, [] (Rng& r) { return snare (drumAndBass, r); }));
    return sounds;
}
} // namespace presetgen
