// The layer through which the game's scripts show a list: it owns one extended table view,
// answers the view's data-source questions and delegate notices itself and turns them into
// calls of Lua handlers. Cells come from ready-made nodes handed over by the script (array
// mode) or from a Lua cell-create handler that fills each cell on demand (handler mode). Touch
// regions inside a cell each call their own handler on a tap; an optional scroll indicator
// (child tag 2, its thumb tag 3) follows the content offset.
//
// The instance operations take Lua handler ids; the static factories take CallFunManager
// indices and convert each once. The layer holds its view (child tag 1) and detaches itself
// from it when it goes, so a view a script kept asks nothing of a layer that is gone. Handlers
// may remove or release the layer, reload the table or replace handlers while they run.
#pragma once

#include <memory>
#include <vector>

#include "2d/Layer.h"
#include "base/Vector.h"
#include "guiEX/LYTableViewEx.h"
#include "math/Geometry.h"

namespace lyra {
class __Array;
} // namespace lyra

struct TableViewExScriptEvent
{
    lyra::Rect rect;
    int handler = 0;
};

class TableViewExLayer : public lyra::Layer,
                         public lyra::extension::LYTableViewExDataSource,
                         public lyra::extension::LYTableViewExDelegate
{
public:
    static constexpr int kTableTag = 1;
    static constexpr int kSliderTag = 2;
    static constexpr int kSliderThumbTag = 3;
    static constexpr int kArrayCellTag = 888;

    static TableViewExLayer* create(const lyra::Vector<lyra::Node*>& cells, int direction,
                                    const lyra::Size& viewSize, int handlerIndex, bool adjust);
    static TableViewExLayer* createEx(int createIndex, int count, int direction, const lyra::Size& viewSize,
                                      int handlerIndex, lyra::__Array* array);
    static TableViewExLayer* createEx2(int createIndex, int count, int direction, const lyra::Size& viewSize,
                                       int handlerIndex, const lyra::Size& cellSize);
    // The layer's child with tag 1; null for a null layer.
    static lyra::extension::ScrollView* getTableview(TableViewExLayer* layer);

    TableViewExLayer() = default;
    ~TableViewExLayer() override;

    using lyra::Layer::init;
    virtual bool init(const lyra::Vector<lyra::Node*>& cells, int direction, const lyra::Size& viewSize, int handler,
                      bool adjust);
    virtual bool init(int createHandler, int count, int direction, const lyra::Size& viewSize, int handler,
                      lyra::__Array* array);
    virtual bool init(int createHandler, int count, int direction, const lyra::Size& viewSize, int handler,
                      lyra::__Array* array, const lyra::Size& cellSize);

    lyra::extension::LYTableViewEx* getTableView() { return _tableView; }

    void setCellArray(const lyra::Vector<lyra::Node*>& cells);
    void resetCellArray(const lyra::Vector<lyra::Node*>& cells);
    void setNumberOfCell(int count);

    void registScriptHandler(int handler);
    void unregistScriptHandler();
    void registScriptCellCreateHandler(int handler);
    void unregistScriptCellCreateHandler();
    void registScriptEvent(lyra::Rect* rect, int handler);
    void clearAllScriptEvent();
    int getScriptEventHandle(const lyra::Vec2& point) const;

    void setSliderNode(lyra::Node* node, float margin);
    void updateSliderPosition();

    void setAdjustCellPosition(bool adjust);
    void setMoveCellStep(bool step);
    void setSelectCell(int idx, bool animated);
    void setTableViewTouchPriority(int priority);

    void upateMaxSize(int direction);
    void updateMaxSizeDynamic(int direction);
    lyra::extension::TableViewCell* updateCellAtIndex(lyra::extension::LYTableViewEx* table, unsigned int idx);

    int getNumberOfCells() const { return _numberOfCells; }
    int getScriptHandler() const { return _scriptHandler; }
    int getCellCreateHandler() const { return _cellCreateHandler; }
    const lyra::Size& getFixedCellSize() const { return _fixedCellSize; }

    // The view's questions and notices.
    void scrollViewDidScroll(lyra::extension::ScrollView* view) override;
    void scrollViewDidZoom(lyra::extension::ScrollView* view) override;
    void tableCellTouched(lyra::extension::LYTableViewEx* table, lyra::extension::TableViewCell* cell,
                          lyra::Vec2* point) override;
    void tableCellSelected(lyra::extension::LYTableViewEx* table, lyra::extension::TableViewCell* cell,
                           lyra::extension::TableViewCell* oldCell) override;
    lyra::Size cellSizeForTable(lyra::extension::LYTableViewEx* table, unsigned int idx) override;
    lyra::extension::TableViewCell* tableCellAtIndex(lyra::extension::LYTableViewEx* table,
                                                     unsigned int idx) override;
    unsigned int numberOfCellsInTableView(lyra::extension::LYTableViewEx* table) override;
    lyra::Size totalSizeForTable(lyra::extension::LYTableViewEx* table) override;
    lyra::Size maxCellSizeForTable(lyra::extension::LYTableViewEx* table) override;

protected:
    // What the layer keeps apart from its children, for refusing a ring through it.
    void appendHeldReferences(std::vector<const lyra::Ref*>& held) const override;

private:
    // The view the layer owns; it holds a reference so that a script removing the child leaves
    // no dangling pointer behind.
    void adoptTable(lyra::extension::LYTableViewEx* table);
    void recomputeSizesIfDirty(lyra::extension::LYTableViewEx* table);
    void updateTouchMovingFromSizes();
    bool arrayMode() const { return _cellCreateHandler == 0; }

    lyra::Vector<lyra::Node*> _cellArray;
    lyra::extension::LYTableViewEx* _tableView = nullptr;
    int _numberOfCells = 0;
    bool _sizesDirty = false;
    lyra::Size _totalSize;
    lyra::Size _maxCellSize;
    lyra::Size _fixedCellSize;
    int _scriptHandler = 0;
    int _cellCreateHandler = 0;
    std::vector<std::unique_ptr<TableViewExScriptEvent>> _events;
};
