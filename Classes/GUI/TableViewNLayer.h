// The script-driven list over the two-size table view: cells have a normal and a selected size,
// the layer answers the view's size questions (a cell on screen answers its displayed size),
// reports selections and cells that start to grow to Lua, and can be made empty and given its
// view later (create() then createTableView). Every handler number it takes is a CallFunManager
// index, converted once where it is stored. Cells, touch regions and the scroll indicator work
// as in the extended table layer.
#pragma once

#include <memory>
#include <vector>

#include "2d/Layer.h"
#include "guiEX/TableViewN.h"
#include "math/Geometry.h"

namespace lyra {
class __Array;
} // namespace lyra

struct TableViewNScriptEvent
{
    lyra::Rect rect;
    int handler = 0;
};

class TableViewNLayer : public lyra::Layer,
                        public lyra::extension::TableViewNDataSource,
                        public lyra::extension::TableViewNDelegate
{
public:
    static constexpr int kTableTag = 1;
    static constexpr int kArrayCellTag = 888;

    // A layer without a view.
    static TableViewNLayer* create();
    static TableViewNLayer* create(lyra::__Array* cells, int direction, const lyra::Size& viewSize,
                                   int handlerIndex, bool adjust);
    static TableViewNLayer* createEx(int createIndex, int count, int direction, const lyra::Size& viewSize,
                                     int handlerIndex, lyra::__Array* array);
    static TableViewNLayer* createEx2(int createIndex, int count, int direction, const lyra::Size& viewSize,
                                      int handlerIndex, const lyra::Size& cellSize);
    static lyra::extension::ScrollView* getTableview(TableViewNLayer* layer);

    TableViewNLayer() = default;
    ~TableViewNLayer() override;

    bool init() override;
    virtual bool init(lyra::__Array* cells, int direction, const lyra::Size& viewSize, int handlerIndex,
                      bool adjust);
    virtual bool init(int createIndex, int count, int direction, const lyra::Size& viewSize, int handlerIndex,
                      lyra::__Array* array);
    virtual bool init(int createIndex, int count, int direction, const lyra::Size& viewSize, int handlerIndex,
                      lyra::__Array* array, const lyra::Size& cellSize);

    // Gives a layer made by create() its view; always true.
    bool createTableView(int direction, const lyra::Size& viewSize);
    lyra::extension::TableViewN* getTableView() { return _tableView; }

    void setCellArray(lyra::__Array* cells);
    void resetCellArray(lyra::__Array* cells);
    void setCellSize(const lyra::Size& normal, const lyra::Size& selected);
    void setNumberOfCell(int count);
    void setSliderNode(lyra::Node* node, float margin);
    void updateSliderPosition();
    void setTableViewTouchPriority(int priority);
    void setAdjustCellPosition(bool adjust);
    void setMoveCellStep(bool step);
    void setSelectCell(int idx, bool animated);

    void registScriptHandler(int handlerIndex);
    void unregistScriptHandler();
    void registScriptCellCreateHandler(int handlerIndex);
    void unregistScriptCellCreateHandler();
    void registScriptEvent(lyra::Rect* rect, int handlerIndex);
    void clearAllScriptEvent();
    int getScriptEventHandle(const lyra::Vec2& point) const;

    void upateMaxSize(int direction);
    void updateMaxSizeDynamic(int direction);

    int getNumberOfCells() const { return _numberOfCells; }
    int getScriptHandler() const { return _scriptHandler; }
    int getCellCreateHandler() const { return _cellCreateHandler; }

    void scrollViewDidScroll(lyra::extension::ScrollView* view) override;
    void scrollViewDidZoom(lyra::extension::ScrollView* view) override;
    void tableCellTouched(lyra::extension::TableViewN* table, lyra::extension::TableViewCell* cell,
                          lyra::Vec2* point) override;
    void tableCellSelected(lyra::extension::TableViewN* table, lyra::extension::TableViewCell* cell,
                           lyra::extension::TableViewCell* oldCell) override;
    void tableCellMovedInSelected(lyra::extension::TableViewN* table, lyra::extension::TableViewCell* cell) override;
    lyra::Size cellSizeForTable(lyra::extension::TableViewN* table, unsigned int idx) override;
    lyra::extension::TableViewCell* tableCellAtIndex(lyra::extension::TableViewN* table, unsigned int idx) override;
    unsigned int numberOfCellsInTableView(lyra::extension::TableViewN* table) override;
    lyra::Size totalSizeForTable(lyra::extension::TableViewN* table) override;
    lyra::Size maxCellSizeForTable(lyra::extension::TableViewN* table) override;
    lyra::Size normalCellSizeForTable(lyra::extension::TableViewN* table) override;
    lyra::Size selectedCellSizeForTable(lyra::extension::TableViewN* table) override;

private:
    lyra::extension::TableViewN* makeTable(int direction, const lyra::Size& viewSize, bool adjust);
    void recomputeSizesIfDirty(lyra::extension::TableViewN* table);
    void updateTouchMovingFromSizes();
    bool arrayMode() const { return _cellCreateHandler == 0; }

    lyra::__Array* _cellArray = nullptr;
    lyra::extension::TableViewN* _tableView = nullptr;
    int _numberOfCells = 0;
    bool _sizesDirty = false;
    lyra::Size _totalSize;
    lyra::Size _maxCellSize;
    lyra::Size _cellSize;
    lyra::Size _normalSize;
    lyra::Size _selectedSize;
    int _scriptHandler = 0;
    int _cellCreateHandler = 0;
    std::vector<std::unique_ptr<TableViewNScriptEvent>> _events;
};
