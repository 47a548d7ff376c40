// The tree view's model over the listing tree, read as GTK reads it (no display needed).
#include "restore/listing_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Id = ListingTree::Id;

std::string FileLine(const std::string& path)
{
    // Every line has the same size, time and hash, so only the paths set the tree's shape. Size 7
    // is what the size column is checked for.
    return "2024-05-01 10:00:00.001 INFO SNAPSHOT_FILE 7 2024-04-30 22:00:01 ab12 " + path;
}

class ListingStoreTest : public testing::Test {
protected:
    // 3000 files in one folder is enough that walking the children or looking up a row by position
    // cannot be checked by a few cases alone.
    static constexpr int kMany = 3000;

    void SetUp() override
    {
        // Files before folders at the top, a deep file, and a folder of many files.
        std::vector<std::string> lines{FileLine("top.txt"), FileLine("deep/a/b/c/d/leaf"), FileLine("second.txt")};
        for (int i = 0; i < kMany; ++i)
            lines.push_back(FileLine("many/f" + std::to_string(i)));
        ListingTreeBuilder builder;
        // The listing is built under revision 4, which gives the top row its "revision 4" text.
        builder.Begin(*m_tree, ListingTree::NodeOf(m_tree->StartRevision(4)), "");
        for (const std::string& line : lines)
            builder.HandleLine(line);
        builder.End();
        m_model = listingstore::Create(m_tree);
    }
    // The GtkTreeModel made by Create is a GObject and is released with g_object_unref.
    void TearDown() override { g_object_unref(m_model); }

    // The id is turned into GTK's path text, colon-separated child indexes from the top, such as
    // "0:1:5" for the sixth file of "many".
    std::string Path(Id id)
    {
        GtkTreeIter iter = listingstore::IterOf(id);
        GtkTreePath* path = gtk_tree_model_get_path(m_model, &iter);
        gchar* text = gtk_tree_path_to_string(path);
        std::string result = text ? text : "";
        g_free(text);
        gtk_tree_path_free(path);
        return result;
    }
    Id At(const std::string& pathText)
    {
        GtkTreeIter iter;
        // A path that names no row gives kNone, which the out-of-range checks rely on.
        return gtk_tree_model_get_iter_from_string(m_model, &iter, pathText.c_str()) ? listingstore::IdOf(&iter)
                                                                                      : ListingTree::kNone;
    }
    std::string Text(Id id, int column)
    {
        GtkTreeIter iter = listingstore::IterOf(id);
        gchar* text = nullptr;
        // For a string column gtk_tree_model_get hands back a newly allocated copy, which is freed
        // with g_free. A null result reads as "".
        gtk_tree_model_get(m_model, &iter, column, &text, -1);
        std::string result = text ? text : "";
        g_free(text);
        return result;
    }

    std::shared_ptr<ListingTree> m_tree = std::make_shared<ListingTree>();
    GtkTreeModel* m_model = nullptr;
};

TEST_F(ListingStoreTest, PathsAndItersRoundTripForEveryItem)
{
    // Ids run from 1 to ItemCount, and each must come back unchanged from its path.
    for (Id id = 1; id <= m_tree->ItemCount(); ++id)
        ASSERT_EQ(At(Path(id)), id) << Path(id);
    // And backwards, where no walk can go on from the last child found.
    for (Id id = static_cast<Id>(m_tree->ItemCount()); id >= 1; --id)
        ASSERT_EQ(At(Path(id)), id) << Path(id);

    // Folders first, in the order the listing named them, then files.
    EXPECT_EQ(Text(At("0:0"), listingstore::kPath), "deep");
    // Under "0" the folders "deep" and "many" are 0:0 and 0:1, and the files "top.txt" and
    // "second.txt" are 0:2 and 0:3.
    EXPECT_EQ(Text(At("0:1"), listingstore::kPath), "many");
    EXPECT_EQ(Text(At("0:3"), listingstore::kPath), "second.txt");
    // Seven indexes walk down from the revision through deep, a, b, c and d to the leaf.
    EXPECT_EQ(Text(At("0:0:0:0:0:0:0"), listingstore::kPath), "leaf");
    EXPECT_EQ(Text(At("0:1:" + std::to_string(kMany - 1)), listingstore::kPath), "f" + std::to_string(kMany - 1));
    EXPECT_EQ(Text(At("0:3"), listingstore::kSize), "7");
    // A folder's size column is empty.
    EXPECT_EQ(Text(At("0:1"), listingstore::kSize), "");
    EXPECT_EQ(Text(At("0"), listingstore::kPath), "revision 4");

    // These paths name, in turn: a second top row, a fifth child, a child past f2999, a level
    // below the leaf, and a child of a file. None of them exists.
    for (const char* outside : {"1", "0:4", "0:1:3000", "0:0:0:0:0:0:0:0", "0:2:0"})
        EXPECT_EQ(At(outside), ListingTree::kNone) << outside;
}

TEST_F(ListingStoreTest, ChildrenCountAndWalkToTheEnd)
{
    // A null parent asks for the top level, which holds only the revision row.
    EXPECT_EQ(gtk_tree_model_iter_n_children(m_model, nullptr), 1);
    GtkTreeIter revision = listingstore::IterOf(At("0"));
    EXPECT_EQ(gtk_tree_model_iter_n_children(m_model, &revision), 4);
    GtkTreeIter many = listingstore::IterOf(At("0:1"));
    EXPECT_EQ(gtk_tree_model_iter_n_children(m_model, &many), kMany);
    EXPECT_TRUE(gtk_tree_model_iter_has_child(m_model, &many));

    GtkTreeIter iter;
    int count = 0;
    for (bool more = gtk_tree_model_iter_children(m_model, &iter, &many); more;
         more = gtk_tree_model_iter_next(m_model, &iter)) {
        GtkTreeIter parent;
        ASSERT_TRUE(gtk_tree_model_iter_parent(m_model, &parent, &iter));
        ASSERT_EQ(listingstore::IdOf(&parent), listingstore::IdOf(&many));
        ++count;
    }
    EXPECT_EQ(count, kMany);
    // The walk over all 3000 children must end with the iter marked invalid, not left on the last
    // child.
    EXPECT_EQ(iter.stamp, 0);  // past the end, the iter is marked invalid

    GtkTreeIter file = listingstore::IterOf(At("0:2"));
    EXPECT_EQ(gtk_tree_model_iter_n_children(m_model, &file), 0);
    EXPECT_FALSE(gtk_tree_model_iter_has_child(m_model, &file));
    EXPECT_FALSE(gtk_tree_model_iter_children(m_model, &iter, &file));
    GtkTreeIter top;
    // The revision row is at the top, so it has no parent.
    EXPECT_FALSE(gtk_tree_model_iter_parent(m_model, &top, &revision));

    // By position, back and forth.
    for (const int n : {2000, 10, 2999, 11, 0}) {
        ASSERT_TRUE(gtk_tree_model_iter_nth_child(m_model, &iter, &many, n));
        EXPECT_EQ(Text(listingstore::IdOf(&iter), listingstore::kPath), "f" + std::to_string(n));
    }
    // Position kMany is one past the last child.
    EXPECT_FALSE(gtk_tree_model_iter_nth_child(m_model, &iter, &many, kMany));
    iter = listingstore::IterOf(At("0:1:5"));
    ASSERT_TRUE(gtk_tree_model_iter_previous(m_model, &iter));
    EXPECT_EQ(Text(listingstore::IdOf(&iter), listingstore::kPath), "f4");
    iter = listingstore::IterOf(At("0:1:0"));
    // The first child has no previous sibling.
    EXPECT_FALSE(gtk_tree_model_iter_previous(m_model, &iter));
}

// A tree emptied under the model (as before a new listing) leaves no row to read.
TEST_F(ListingStoreTest, ItemsOfAClearedTreeAreNoRows)
{
    // The id is taken before the clear, so what is tested is a stale id, one that named a row
    // before the tree was emptied.
    const Id file = At("0:2");
    m_tree->Clear();
    EXPECT_EQ(gtk_tree_model_iter_n_children(m_model, nullptr), 0);
    GtkTreeIter iter = listingstore::IterOf(file);
    EXPECT_FALSE(gtk_tree_model_iter_next(m_model, &iter));
    EXPECT_EQ(At("0"), ListingTree::kNone);
    EXPECT_EQ(Text(file, listingstore::kPath), "");
}

}  // namespace
