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

struct PageRow
{
    const char *title;
    char32_t glyph;
    QWidget *(*factory)(ProviderContainer &container);
};

template <typename Page>
QWidget *makePage(ProviderContainer &container)
{
    return new Page(container);
}

// A row's index is its button's id and the pane selection that shows it.
constexpr PageRow pages[] = {
    {QT_TRANSLATE_NOOP("HomePage", "Workspace"), Glyph::workspace, makePage<RecordsPage>},
    {QT_TRANSLATE_NOOP("HomePage", "Analysis"), Glyph::analysis, makePage<AnalysisPage>},
    {QT_TRANSLATE_NOOP("HomePage", "Data entry"), Glyph::dataEntry, makePage<DataEntryPage>},
};

// A selection outside the table shows the first page.
const PageRow &pageRow(int index)
{
    return index > 0 && index < int(std::size(pages)) ? pages[index] : pages[0];
}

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
    for (int index = 0; index < int(std::size(pages)); ++index) {
        if (index > 0)
            row->addWidget(separator());
        auto *button = new QToolButton;
        button->setText(tr(pages[index].title));
        button->setIcon(glyphIcon(pages[index].glyph));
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
    m_body = pageRow(selected).factory(m_container);
    m_shown = selected;
    m_layout->addWidget(m_body, 1);
}
