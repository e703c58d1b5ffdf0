// The script-driven list over the engine's stock table view: every cell has one size, there is
// no selection, and scroll and zoom notices go to Lua handlers registered per event type
// (0 scroll, 1 zoom). Cells come from an array of nodes or from a Lua cell-create handler;
// touch regions and the scroll indicator are those of the extended table layer.
//
// The instance operations take Lua handler ids; only the factory createEx takes a
// CallFunManager index. The stock view tells its delegate of each scroll twice (before and
// after it places cells), so the scroll handler runs twice per scroll. Handlers may remove or
// release the layer or replace handlers while they run.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "2d/Layer.h"
#include "extensions/TableView.h"
#include "math/Geometry.h"

namespace lyra {
class __Array;
} // namespace lyra

struct TableViewScriptEvent
{
    lyra::Rect rect;
    int handler = 0;
};

class TableViewLayer : public lyra::Layer,
                       public lyra::extension::TableViewDataSource,
                       public lyra::extension::TableViewDelegate
{
public:
    static constexpr int kTableTag = 1;
    static constexpr int kArrayCellTag = 888;
    // Event types 0 to kLastEventType may carry a handler.
    static constexpr int kLastEventType = 8;

    static TableViewLayer* create(lyra::__Array* cells, int direction, const lyra::Size& viewSize,
                                  const lyra::Size& cellSize);
    static TableViewLayer* createEx(int createIndex, int direction, const lyra::Size& viewSize,
                                    const lyra::Size& cellSize, int count);
    static lyra::extension::ScrollView* getTableview(TableViewLayer* layer);

    TableViewLayer() = default;
    ~TableViewLayer() override;

    using lyra::Layer::init;
    virtual bool init(lyra::__Array* cells, int direction, const lyra::Size& viewSize, const lyra::Size& cellSize);
    virtual bool init(int createHandler, int direction, lyra::Size viewSize, lyra::Size cellSize, int count);

    lyra::extension::TableView* getTableView() { return _tableView; }

    void setCellSize(const lyra::Size& size);
    void setCellArray(lyra::__Array* cells);
    void setNumberOfCell(int count);
    void setSliderNode(lyra::Node* node, float margin);
    void updateSliderPosition();
    void setTableViewTouchPriority(int priority);

    void registCreateCellScript(int handler);
    void unregistCreateCellScript();
    void registerEventScriptHandler(int handler, int type);
    void unregisterEventScriptHandler(int type);
    int getScriptHandler(int type) const;
    void unregisterAllScriptHandler();
    void registScriptEvent(lyra::Rect* rect, int handler);
    void clearAllScriptEvent();
    int getScriptEventHandle(const lyra::Vec2& point) const;

    int getNumberOfCells() const { return _numberOfCells; }
    int getCellCreateHandler() const { return _cellCreateHandler; }
    const lyra::Size& getCellSize() const { return _cellSize; }

    void scrollViewDidScroll(lyra::extension::ScrollView* view) override;
    void scrollViewDidZoom(lyra::extension::ScrollView* view) override;
    void tableCellTouched(lyra::extension::TableView* table, lyra::extension::TableViewCell* cell,
                          const lyra::Vec2* point) override;
    lyra::Size cellSizeForTable(lyra::extension::TableView* table) override;
    lyra::extension::TableViewCell* tableCellAtIndex(lyra::extension::TableView* table, ssize_t idx) override;
    ssize_t numberOfCellsInTableView(lyra::extension::TableView* table) override;

private:
    bool finishInit(int direction, const lyra::Size& viewSize);
    void callEventHandler(int type);
    lyra::extension::TableViewCell* upateCellAtIndex(lyra::extension::TableView* table, ssize_t idx);

    lyra::Size _cellSize;
    lyra::__Array* _cellArray = nullptr;
    lyra::extension::TableView* _tableView = nullptr;
    int _numberOfCells = 0;
    int _cellCreateHandler = 0;
    std::map<int, int> _eventHandlers;
    std::vector<std::unique_ptr<TableViewScriptEvent>> _events;
};
