#include "home/home_page.h"

#include "analysis/analysis_page.h"
#include "dataentry/data_entry_page.h"
#include "home/pane_selection.h"
#include "icons.h"
#include "state/provider_container.h"
#include "workspace/records_page.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

struct Entry
{
    const char *title;
    char32_t glyph;
};

constexpr Entry entries[] = {
    {QT_TRANSLATE_NOOP("HomePage", "Workspace"), Glyph::workspace},
    {QT_TRANSLATE_NOOP("HomePage", "Analysis"), Glyph::analysis},
    {QT_TRANSLATE_NOOP("HomePage", "Data entry"), Glyph::dataEntry},
};

QFrame *separator()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 40);"));
    return line;
}

} // namespace

HomePage::HomePage(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container), m_navigation(new QButtonGroup(this)),
      m_layout(new QVBoxLayout(this))
{
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("navigationBar"));
    bar->setStyleSheet(QStringLiteral(
        "#navigationBar { border-bottom: 1px solid rgba(0, 0, 0, 15); }"
        "#navigationBar QToolButton { border: none; padding: 6px 10px; border-bottom: 3px solid transparent; }"
        "#navigationBar QToolButton:checked { border-bottom: 3px solid palette(highlight); font-weight: 600; }"
        "#navigationBar QToolButton:hover { background: rgba(0, 0, 0, 10); }"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 0);
    row->setSpacing(4);
    for (int index = 0; index < int(std::size(entries)); ++index) {
        if (index > 0)
            row->addWidget(separator());
        auto *button = new QToolButton;
        button->setText(tr(entries[index].title));
        button->setIcon(glyphIcon(entries[index].glyph));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCheckable(true);
        m_navigation->addButton(button, index);
        row->addWidget(button);
    }
    row->addStretch();

    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(bar);

    ProviderContainer *target = &container;
    connect(m_navigation, &QButtonGroup::idClicked, target,
            [target](int index) { target->read(paneSelectionProvider)->set(index); });
    container.watch(paneSelectionProvider, this, [this] { rebuild(); });
    rebuild();
}

void HomePage::rebuild()
{
    const int selected = m_container.find(paneSelectionProvider)->value();
    if (QAbstractButton *button = m_navigation->button(selected))
        button->setChecked(true);
    if (selected == m_shown)
        return;
    // The page that is left goes with its views, and with them the providers
    // only it observed.
    delete m_body;
    m_body = makePage(selected);
    m_shown = selected;
    m_layout->addWidget(m_body, 1);
}

QWidget *HomePage::makePage(int index)
{
    switch (index) {
    case 1:
        return new AnalysisPage(m_container);
    case 2:
        return new DataEntryPage(m_container);
    default:
        return new RecordsPage(m_container);
    }
}
