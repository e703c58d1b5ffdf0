// Particle batches: each child's run of atlas quads through insertion, reordering and
// removal; the checks on what may join; drawing through the atlas; re-entrant releases.
#include "ParticleTestSupport.h"

#include "2d/particles/ParticleBatchNode.h"
#include "2d/Scene.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TextureCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>

namespace lyra::test {
namespace {

// Builds small systems over a 4 by 4 texture, puts them in a batch and checks where each child's
// quads lie in the batch's atlas after every kind of change. A test usually adds children, colours
// their runs with mark(), changes the list and reads the colours back with markAt(), so a run that
// moved to the wrong place shows up even when the reported index is right. The later tests run
// real frames and read pixels back instead. Marks are put only on systems that are not updated
// afterwards, and a system must be in the batch before it is marked.
class ParticleBatchTest : public ParticleTest
{
protected:
    // The pixel must hold four RGBA bytes; it is repeated for all 16 texels and goes through a PNG
    // file and the texture cache.
    Texture2D* texture(const std::string& name, std::vector<unsigned char> pixel)
    {
        std::vector<unsigned char> rgba;
        for (int i = 0; i < 16; ++i) {
            rgba.insert(rgba.end(), pixel.begin(), pixel.end());
        }
        return director->getTextureCache()->addImage(writePNG(name, 4, 4, rgba));
    }

    // A life of 100 s keeps particles from dying during a test unless the test sets a shorter one.
    // The unchanged end size and equal colours keep quads constant, so a size of 8 means corners 4
    // away from the particle's centre.
    ParticleSystemQuad* system(int capacity, Texture2D* tex)
    {
        ParticleSystemQuad* s = ParticleSystemQuad::createWithTotalParticles(capacity);
        s->setTexture(tex);
        s->setLife(100);
        s->setStartSize(8);
        s->setEndSize(ParticleSystem::SIZE_UNCHANGED);
        s->setStartColor(Color4F(1, 1, 1, 1));
        s->setEndColor(Color4F(1, 1, 1, 1));
        return s;
    }

    // Marks every quad of the system's run with its own colour so that moves can be followed.
    static void mark(ParticleBatchNode* batch, ParticleSystem* s, uint8_t tag)
    {
        V3F_C4B_T2F_Quad* quads = batch->getTextureAtlas()->getQuads();
        for (int i = 0; i < s->getTotalParticles(); ++i) {
            quads[s->getAtlasIndex() + i].bl.colors = Color4B(tag, 0, 0, 0);
        }
    }

    // The index counts from the start of the atlas, not from the start of a system's run.
    static uint8_t markAt(ParticleBatchNode* batch, int index)
    {
        return batch->getTextureAtlas()->getQuads()[index].bl.colors.r;
    }

    // Takes y from the bottom of the view, while the rows read back are counted from the top: y =
    // 0 reads row kHeight - 1.
    Pixel viewPixel(int x, int y)
    {
        const std::vector<uint8_t> pixels = static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
        return pixelAt(pixels, kWidth, x, kHeight - 1 - y);
    }
};

TEST_F(ParticleBatchTest, ChildrenOwnRunsInZOrderAndRemovalClosesTheGap)
{
    Texture2D* tex = texture("white.png", {255, 255, 255, 255});
    // Room for 10 quads is less than the 50 added below, so the atlas has to grow while children
    // join.
    ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(tex, 10);
    ParticleSystemQuad* first = system(30, tex);
    ParticleSystemQuad* second = system(20, tex);
    batch->addChild(first, 0);
    // The lower Z order puts this system in front of one already laid out, which pushes the first
    // run from 0 to 20.
    batch->addChild(second, -1);

    ASSERT_EQ(batch->getChildrenCount(), 2);
    EXPECT_EQ(batch->getChildren().at(0), second);
    EXPECT_EQ(second->getAtlasIndex(), 0);
    EXPECT_EQ(first->getAtlasIndex(), 20);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 50);
    EXPECT_GE(batch->getTextureAtlas()->getCapacity(), 50);
    EXPECT_EQ(first->getBatchNode(), batch);
    EXPECT_EQ(first->getQuads(), nullptr) << "a batched system owns no quads";

    // Marking waits until both runs have their final places; the 30 quads tagged 1 lie at 20 to 49
    // and must be found at 0 to 29 after the removal.
    mark(batch, first, 1);
    mark(batch, second, 2);
    batch->removeChild(second, true);
    EXPECT_EQ(first->getAtlasIndex(), 0);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 30);
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(markAt(batch, i), 1) << i;
    }
    // The 20 quads given up are compared byte by byte, so stale colours or texture coordinates
    // count as failures too, not just vertices.
    const V3F_C4B_T2F_Quad zero{};
    for (int i = 30; i < 50; ++i) {
        ASSERT_EQ(std::memcmp(&batch->getTextureAtlas()->getQuads()[i], &zero, sizeof(zero)), 0) << i;
    }
    // The removed system draws alone again, with quads of its own.
    EXPECT_EQ(second->getBatchNode(), nullptr);
    EXPECT_NE(second->getQuads(), nullptr);
    EXPECT_EQ(second->getTexture(), tex);
}

// Systems added, removed (by the batch and by themselves), reordered and given Z orders by
// their own setter in a long mixed sequence, read only now and then: at every read the children, their
// runs, the quads in use and what lies past them are those of a plain model of the list (each
// new or reordered system before the first of a greater Z order, runs laid out in list order).
TEST_F(ParticleBatchTest, MixedAdditionsRemovalsAndReordersKeepTheModelsOrderAndRuns)
{
    Texture2D* tex = texture("white.png", {255, 255, 255, 255});
    // A small starting capacity makes the atlas grow during the sequence, so moves are also
    // checked across a growth.
    ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(tex, 4);
    struct Entry
    {
        ParticleSystemQuad* system;
        int z;
        uint8_t tag; // 0 until its run is marked
    };
    std::vector<Entry> model;
    // Gives the place of the first entry with a greater Z order, or the end. Equal orders are
    // passed over, so newcomers go after their equals: with orders -2, 0, 0, 1 a new 0 goes to
    // index 3.
    const auto firstAbove = [&model](int z) {
        size_t at = 0;
        while (at < model.size() && model[at].z <= z) {
            ++at;
        }
        return at;
    };
    // Zero stands three times among six values, so half the picks collide and the order among
    // equals is tested often.
    const int zs[] = {-2, 0, 0, 0, 1, 3};
    // A fixed seed repeats the same sequence on every run, so a failing step can be reproduced.
    std::mt19937 random(17);
    // The count must not be zero, as it is the divisor; the caller picks from the model only while
    // it holds at least eight entries.
    const auto pick = [&random](size_t count) { return static_cast<size_t>(random() % count); };
    int reads = 0;
    uint8_t nextTag = 1;
    // Compares the batch with the model, then tags the newcomers. A failed ASSERT leaves only this
    // lambda, so the loop below has to ask for fatal failures itself.
    const auto read = [&] {
        ++reads;
        ASSERT_EQ(static_cast<size_t>(batch->getChildrenCount()), model.size());
        // Sums the lengths of the systems passed so far, which is where the next run must begin;
        // after the loop it is the number of quads in use.
        int index = 0;
        for (size_t i = 0; i < model.size(); ++i) {
            ASSERT_EQ(batch->getChildren().at(static_cast<ssize_t>(i)), model[i].system) << i;
            ASSERT_EQ(model[i].system->getAtlasIndex(), index) << i;
            index += model[i].system->getTotalParticles();
        }
        TextureAtlas* atlas = batch->getTextureAtlas();
        ASSERT_EQ(atlas->getTotalQuads(), index);
        ASSERT_GE(atlas->getCapacity(), index);
        const V3F_C4B_T2F_Quad* quads = atlas->getQuads();
        for (const Entry& entry : model) {
            // A tag of 0 ends the loop at once: a system added since the last read has no colour
            // to compare yet.
            for (int q = 0; entry.tag && q < entry.system->getTotalParticles(); ++q) {
                ASSERT_EQ(quads[entry.system->getAtlasIndex() + q].bl.colors.r, entry.tag);
            }
        }
        const V3F_C4B_T2F_Quad empty{};
        // Goes on to the capacity rather than to the quads once used, so leftovers from any
        // earlier, longer layout are caught.
        for (ssize_t q = index; q < atlas->getCapacity(); ++q) {
            ASSERT_EQ(std::memcmp(&quads[q], &empty, sizeof(empty)), 0) << "quad " << q << " past those in use";
        }
        // Tagging comes after the checks, so each mark has to survive all the changes up to the
        // next read.
        for (Entry& entry : model) {
            if (!entry.tag) {
                entry.tag = nextTag;
                // Tags run from 1 to 250 and then start again at 1 (250 % 250 + 1), so 0 is never
                // given out and keeps its meaning of unmarked.
                nextTag = static_cast<uint8_t>(nextTag % 250 + 1);
                mark(batch, entry.system, entry.tag);
            }
        }
    };
    for (int step = 0; step < 700; ++step) {
        // Below eight children the step always adds. Otherwise, out of ten, 0 to 3 add, 4 to 6
        // remove (6 through the system itself) and 7 to 9 reorder (9 through the setter).
        const size_t kind = model.size() < 8 ? 0 : pick(10);
        if (kind < 4) {
            // Runs of 1 to 6 quads differ in length, so a move that confuses one system's length
            // with another's shifts the marks.
            ParticleSystemQuad* added = system(1 + static_cast<int>(pick(6)), tex);
            const int z = zs[pick(std::size(zs))];
            batch->addChild(added, z);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(firstAbove(z)), Entry{added, z, 0});
        } else if (kind < 7) {
            const size_t at = pick(model.size());
            ParticleSystemQuad* removed = model[at].system;
            if (kind == 6) {
                removed->removeFromParent();
            } else {
                batch->removeChild(removed, true);
            }
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            EXPECT_EQ(removed->getBatchNode(), nullptr);
        } else {
            // Through the batch or the system's own setter: as among a plain node's children,
            // the system goes after every other of its new order, its own order included (the
            // setter does nothing when the order stays).
            const size_t at = pick(model.size());
            const int z = zs[pick(std::size(zs))];
            if (kind < 9) {
                batch->reorderChild(model[at].system, z);
            } else {
                model[at].system->setLocalZOrder(z);
            }
            if (kind < 9 || z != model[at].z) {
                // The entry is copied before the erase, which would destroy it, and keeps its tag
                // because the marks must travel with the run.
                Entry moved = model[at];
                moved.z = z;
                // Erasing comes before the search, as the entry must not count itself. With orders
                // 0, 0, 1, moving the first to 0 leaves 0, 1 and inserts at 1; searching first
                // would give 2, behind the 1.
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(firstAbove(z)), moved);
            }
        }
        // Several changes usually pile up between reads, so a system may also be moved or removed
        // before it was ever marked.
        if (pick(9) == 0) {
            read();
            if (HasFatalFailure()) {
                FAIL() << "at step " << step;
            }
        }
    }
    read();
    // About 78 reads are expected from 700 steps at one in nine; the bound guards against a
    // sequence that hardly checks anything.
    EXPECT_GT(reads, 40);
}

TEST_F(ParticleBatchTest, ReorderMovesTheRunAndSameZChangesNothing)
{
    Texture2D* tex = texture("white.png", {255, 255, 255, 255});
    ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(tex, 60);
    ParticleSystemQuad* a = system(10, tex);
    ParticleSystemQuad* b = system(5, tex);
    ParticleSystemQuad* c = system(3, tex);
    batch->addChild(a, 1);
    batch->addChild(b, 2);
    batch->addChild(c, 3);
    mark(batch, a, 1);
    mark(batch, b, 2);
    mark(batch, c, 3);

    // The only child of order 2 has no equals to go behind, so its run stays at 10, right after
    // the ten quads of a.
    batch->reorderChild(b, 2);
    EXPECT_EQ(b->getAtlasIndex(), 10);

    // The runs were a at 0, b at 10 and c at 15. With a last, b starts at 0, c at 5 and a at 8.
    batch->reorderChild(a, 5); // to the end
    EXPECT_EQ(batch->getChildren().back(), a);
    EXPECT_EQ(b->getAtlasIndex(), 0);
    EXPECT_EQ(c->getAtlasIndex(), 5);
    EXPECT_EQ(a->getAtlasIndex(), 8);
    EXPECT_EQ(a->getLocalZOrder(), 5);
    const std::vector<int> expected = {2, 2, 2, 2, 2, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(markAt(batch, static_cast<int>(i)), expected[i]) << i;
    }

    // Asserts are recorded in a list; counting from its present size keeps earlier entries out of
    // it.
    const size_t before = asserts().size();
    batch->reorderChild(nullptr, 1);
    batch->reorderChild(Node::create(), 1);
    batch->reorderChild(system(2, tex), 1);
    // Fatal on purpose: the three reads below would index past the end if a message were missing.
    ASSERT_EQ(asserts().size(), before + 3);
    EXPECT_EQ(asserts()[before], "Child must be non-nullptr");
    EXPECT_EQ(asserts()[before + 1], "LYParticleBatchNode only supports QuadParticleSystems as children");
    EXPECT_EQ(asserts()[before + 2], "Child doesn't belong to batch");
}

TEST_F(ParticleBatchTest, WhatMayJoinIsChecked)
{
    Texture2D* tex = texture("white.png", {255, 255, 255, 255});
    Texture2D* other = texture("grey.png", {128, 128, 128, 255});
    ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(tex, 10);

    // The integer third argument selects the overload taking a tag; further down a string selects
    // the one taking a name, so both are checked.
    batch->addChild(nullptr, 0, 1);
    EXPECT_EQ(asserts().back(), "Argument must be non-nullptr");
    batch->addChild(Node::create(), 0, 1);
    EXPECT_EQ(asserts().back(), "LYParticleBatchNode only supports QuadParticleSystems as children");
    EXPECT_EQ(batch->getChildrenCount(), 0);

    // A system of another texture or blending is refused: it joins nothing.
    ParticleSystemQuad* foreign = system(4, other);
    // The tag 7 is passed to show that a refused system is left untouched: it gets neither a
    // parent nor the tag.
    batch->addChild(foreign, 0, 7);
    EXPECT_EQ(asserts().back(), "LYParticleSystem is not using the same texture id");
    EXPECT_EQ(batch->getChildrenCount(), 0);
    EXPECT_EQ(foreign->getParent(), nullptr);
    EXPECT_EQ(foreign->getTag(), Node::INVALID_TAG);

    ParticleSystemQuad* first = system(4, tex);
    // Set before joining an empty batch, which takes its blending over; from then on other systems
    // are measured against it.
    first->setBlendFunc(BlendFunc::ALPHA_NON_PREMULTIPLIED);
    batch->addChild(first, 0, 7);
    EXPECT_EQ(batch->getChildrenCount(), 1);
    EXPECT_EQ(first->getTag(), 7);
    EXPECT_EQ(batch->getBlendFunc(), first->getBlendFunc()) << "the first child gives its blending";

    // Shares the batch's texture, so only its blending can be the reason for the refusal.
    ParticleSystemQuad* additive = system(4, tex);
    additive->setBlendAdditive(true);
    batch->addChild(additive, 0, "named");
    EXPECT_EQ(asserts().back(), "Can't add a ParticleSystem that uses a different blending function");
    EXPECT_EQ(additive->getParent(), nullptr);
    EXPECT_EQ(additive->getName(), "");

    Node* holder = Node::create();
    ParticleSystemQuad* owned = system(4, tex);
    // Texture and blending match the batch here, leaving the existing parent as the only ground
    // for refusal.
    owned->setBlendFunc(BlendFunc::ALPHA_NON_PREMULTIPLIED);
    holder->addChild(owned);
    batch->addChild(owned, 0, 1);
    EXPECT_EQ(asserts().back(), "child already added. It can't be added again");
    EXPECT_EQ(batch->getChildrenCount(), 1);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 4);

    batch->removeChild(Node::create(), true);
    EXPECT_EQ(asserts().back(), "LYParticleBatchNode only supports QuadParticleSystems as children");
    // A system of the right kind passes the type check and fails on membership instead, without
    // taking quads from the child that is there.
    batch->removeChild(system(2, tex), true);
    EXPECT_EQ(asserts().back(), "LYParticleBatchNode doesn't contain the sprite. Can't remove it");
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 4);
}

TEST_F(ParticleBatchTest, ABatchedSystemCannotGrowPastItsRun)
{
    Texture2D* tex = texture("white.png", {255, 255, 255, 255});
    ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(tex, 10);
    ParticleSystemQuad* a = system(5, tex);
    ParticleSystemQuad* b = system(5, tex);
    batch->addChild(a, 0);
    batch->addChild(b, 1);
    mark(batch, b, 9);
    // Both runs are five quads long and adjacent, so growing to 50 would write over b; the count
    // stays at 5.
    a->setTotalParticles(50);
    EXPECT_EQ(a->getTotalParticles(), 5);
    EXPECT_EQ(asserts().back(), "Particle: a batched system can't grow beyond the quads its batch reserved");
    // A thousand particles fall due in the one second below, far more than five, so emission
    // itself must stop at the end of the run.
    a->setEmissionRate(1000);
    a->update(1.0f);
    EXPECT_EQ(a->getParticleCount(), 5);
    for (int i = 5; i < 10; ++i) {
        EXPECT_EQ(markAt(batch, i), 9) << "the neighbour's run is untouched";
    }
}

// Shrinking is allowed: the batch takes back the surplus of the run, later runs move up,
// and the system's particles stay inside what is left of its run, in the batch and after it.
TEST_F(ParticleBatchTest, ABatchedSystemMayShrink)
{
    Texture2D* tex = texture("white.png", {255, 255, 255, 255});
    ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(tex, 50);
    ParticleSystemQuad* a = system(30, tex);
    ParticleSystemQuad* b = system(20, tex);
    // Emission must not end by itself, since the test later relies on dead particles being
    // replaced.
    a->setDuration(ParticleSystem::DURATION_FOREVER);
    a->setLife(0.5f);
    // Lives range from 0.2 to 0.8 s, so the second update kills some particles and leaves others.
    a->setLifeVar(0.3f);
    batch->addChild(a, 0);
    batch->addChild(b, 1);
    TextureAtlas* atlas = batch->getTextureAtlas();
    a->setEmissionRate(1000);
    // A hundred particles are due after 0.1 s, which fills all 30 places.
    a->update(0.1f);
    ASSERT_EQ(a->getParticleCount(), 30);
    a->update(0.45f); // some die and their slots are reused: the slots are out of order now
    mark(batch, b, 9);

    a->setTotalParticles(10);
    EXPECT_EQ(a->getTotalParticles(), 10);
    EXPECT_EQ(a->getAtlasIndex(), 0);
    EXPECT_EQ(b->getAtlasIndex(), 10) << "the neighbour's run moved up";
    EXPECT_EQ(atlas->getTotalQuads(), 30);
    // What is left of the run is cleared too, not only the surplus, so a zero corner means no old
    // particle shows until the next update.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(atlas->getQuads()[i].tr.vertices.x, 0.0f) << "cleared " << i;
    }
    for (int i = 10; i < 30; ++i) {
        ASSERT_EQ(markAt(batch, i), 9) << i;
    }
    const V3F_C4B_T2F_Quad zero{};
    for (int i = 30; i < 50; ++i) {
        ASSERT_EQ(std::memcmp(&atlas->getQuads()[i], &zero, sizeof(zero)), 0) << i;
    }

    // New particles fill the shorter run and nothing past it.
    a->setLife(100);
    a->setLifeVar(0);
    // Away from the origin, a written quad has a non-zero corner and can be told from a cleared
    // one.
    a->setPosition(10, 10);
    // Thirty frames make 1.5 s, longer than the 0.8 s an old particle can live, so by the end all
    // ten are new ones with the long life.
    for (int frame = 0; frame < 30; ++frame) {
        a->update(0.05f);
        ASSERT_LE(a->getParticleCount(), 10);
    }
    EXPECT_EQ(a->getParticleCount(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_NE(atlas->getQuads()[i].tr.vertices.x, 0.0f) << i;
    }
    for (int i = 10; i < 30; ++i) {
        ASSERT_EQ(markAt(batch, i), 9) << i;
    }

    // Removal and reordering work on the runs as they are now.
    batch->reorderChild(a, 2);
    EXPECT_EQ(b->getAtlasIndex(), 0);
    EXPECT_EQ(a->getAtlasIndex(), 20);
    batch->removeChild(b, true);
    EXPECT_EQ(a->getAtlasIndex(), 0);
    EXPECT_EQ(atlas->getTotalQuads(), 10);

    // Drawing alone again, it may go back up to the particles it had allocated.
    batch->removeChild(a, true);
    ASSERT_NE(a->getQuads(), nullptr);
    // Thirty is the count it was created with; the limit of the batch's run no longer applies once
    // it has quads of its own.
    a->setTotalParticles(30);
    EXPECT_EQ(a->getTotalParticles(), 30);
    for (int frame = 0; frame < 10; ++frame) {
        a->update(0.05f);
    }
    EXPECT_EQ(a->getParticleCount(), 30);
}

TEST_F(ParticleBatchTest, DeadParticlesAreDisabledAndTheirSlotsReused)
{
    Texture2D* tex = texture("white.png", {255, 255, 255, 255});
    ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(tex, 10);
    ParticleSystemQuad* s = system(3, tex);
    s->setLife(0.5f);
    s->setPosition(10, 10);
    batch->addChild(s, 0);
    s->setEmissionRate(100);
    // At 100 a second, 0.025 s is worth two and a half particles, so two are born and the third is
    // not yet due.
    s->update(0.025f); // two born
    ASSERT_EQ(s->getParticleCount(), 2);
    // The pointer stays usable because no child joins after this, so the atlas has no reason to
    // grow and move its array.
    const V3F_C4B_T2F_Quad* quads = batch->getTextureAtlas()->getQuads();
    EXPECT_EQ(quads[0].bl.vertices.x, 10 - 4) << "draw positions carry the system's own position";
    // With the rate at zero nothing replaces the two, and one second is more than their life of
    // 0.5 s.
    s->setEmissionRate(0);
    s->update(1.0f);
    EXPECT_EQ(s->getParticleCount(), 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(quads[i].tr.vertices.x, 0.0f);
        EXPECT_EQ(quads[i].tr.vertices.y, 0.0f);
    }
    // Indices outside the atlas must be ignored; the check is that both calls return.
    batch->disableParticle(-1);
    batch->disableParticle(1000);
}

TEST_F(ParticleBatchTest, TheBatchDrawsItsChildrensParticles)
{
    Texture2D* tex = texture("green.png", {0, 255, 0, 255});
    ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(tex, 10);
    ParticleSystemQuad* s = system(10, tex);
    // At size 12 around (20, 20) a quad covers 14 to 26, so the second point, at x = 40, must keep
    // the background.
    s->setStartSize(12);
    s->setPosition(20, 20);
    s->setEmissionRate(600);
    batch->addChild(s, 0);
    scene->addChild(batch);
    for (int frame = 0; frame < 3; ++frame) {
        director->mainLoop();
    }
    ASSERT_GT(s->getParticleCount(), 0);
    EXPECT_EQ(viewPixel(20, 20), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(viewPixel(40, 20), (Pixel{0, 0, 0, 255}));

    batch->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 0);
    // A new frame is needed before the pixel can change, as removal alone draws nothing.
    director->mainLoop();
    EXPECT_EQ(viewPixel(20, 20), (Pixel{0, 0, 0, 255}));
}

// A system visited outside the frame (a snapshot's visit) queues its own quads; joining a
// batch before the render lets that array go. The render still draws it as visited, and the
// batch draws it from then on.
TEST_F(ParticleBatchTest, JoiningABatchBetweenAVisitAndTheRenderKeepsTheVisitedQuads)
{
    Texture2D* tex = texture("joining.png", {0, 255, 0, 255});
    ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(tex, 10);
    // The batch stays out of the scene for the first frame, so this reference keeps it alive until
    // the release at the end.
    batch->retain();
    ParticleSystemQuad* s = system(10, tex);
    s->setPosition(20, 20);
    s->setPosVar(Vec2::ZERO);
    // Particles are added by hand, so the number does not depend on emission or elapsed time.
    for (int i = 0; i < 5; ++i) {
        s->addParticle();
    }
    // A step of zero length writes the quads for the new particles without ageing them.
    s->update(0.0f);
    s->visit();
    batch->addChild(s, 0);
    EXPECT_EQ(s->getQuads(), nullptr);
    // The batch is not in the scene yet, so the green pixel can only come from the command queued
    // by the visit.
    director->mainLoop();
    EXPECT_EQ(viewPixel(20, 20), (Pixel{0, 255, 0, 255})) << "drawn as visited";

    scene->addChild(batch);
    director->mainLoop();
    EXPECT_EQ(viewPixel(20, 20), (Pixel{0, 255, 0, 255})) << "drawn by the batch";
    batch->release();
}

// Takes its sibling out of the batch when destroyed, re-entering the batch from inside a
// removal.
class SiblingRemovingQuadSystem : public ParticleSystemQuad
{
public:
    // The parent is asked for first, because the sibling may already have been taken out; with no
    // sibling set, nothing happens.
    ~SiblingRemovingQuadSystem() override
    {
        if (sibling && sibling->getParent()) {
            sibling->getParent()->removeChild(sibling, true);
        }
    }
    // Not retained, so the test must keep the sibling alive until this system is destroyed.
    Node* sibling = nullptr;
};

TEST_F(ParticleBatchTest, ARemovalWhoseReleaseReentersKeepsTheAtlasConsistent)
{
    Texture2D* tex = texture("white.png", {255, 255, 255, 255});
    ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(tex, 10);
    // Made with new so that the test holds a reference it can give up itself, which lets the
    // removal destroy the system on the spot.
    auto* reentering = new SiblingRemovingQuadSystem();
    ASSERT_TRUE(reentering->initWithTotalParticles(4));
    reentering->setTexture(tex);
    ParticleSystemQuad* sibling = system(6, tex);
    ParticleSystemQuad* survivor = system(3, tex);
    reentering->sibling = sibling;
    batch->addChild(reentering, 0);
    batch->addChild(sibling, 1);
    batch->addChild(survivor, 2);
    reentering->release(); // the batch holds the only reference now
    // The survivor's run lies at 10 to 12, behind four and six quads, and must end at 0 to 2.
    mark(batch, survivor, 5);

    // One call takes out two children: the destructor removes the sibling while this removal is
    // still under way, so indices worked out before the release may be stale after it.
    batch->removeChild(reentering, true);
    EXPECT_EQ(batch->getChildrenCount(), 1);
    EXPECT_EQ(survivor->getAtlasIndex(), 0);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(markAt(batch, i), 5) << i;
    }

    // The same through removing everything.
    auto* again = new SiblingRemovingQuadSystem();
    ASSERT_TRUE(again->initWithTotalParticles(2));
    again->setTexture(tex);
    again->sibling = survivor;
    // Placed last, behind the survivor, so its destructor refers to a child that stands earlier in
    // the list being emptied.
    batch->addChild(again, 3);
    again->release();
    batch->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(batch->getChildrenCount(), 0);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 0);
}

} // namespace
} // namespace lyra::test
