#pragma once

#include "media/library/mediamodel.h"

#include <QtCore/QAbstractProxyModel>
#include <QtCore/QString>

#include <vector>

// The media model's rows grouped by category under section headers, as the
// media list shows them: a header row per section (test cards, Syphon where
// the machine has it, images, movies, Quartz compositions, live inputs), the
// section's media in the order they came into it, then an empty end marker
// that closes the last section. A media of a category without a section of
// its own joins the section before (Syphon without Syphon: the test cards),
// one of an unknown category the last. A media whose category changes (its
// file was replaced by one of another kind) leaves its row and comes back at
// the end of its new section, announced as a removal and an insertion so
// that whoever binds to rows drops the old binding and makes a new one.
// Rows never have children. Main thread only.
class MediaSectionModel : public QAbstractProxyModel
{
    Q_OBJECT

public:
    // A media row serves the source's roles, with its name and " (OFFLINE)"
    // while its media is offline as Qt::DisplayRole, false as HeaderRole and
    // under IdRole the id it was placed with (the key by which the list finds
    // it again and its menu acts). A header row serves its title, its
    // category (-1 for the end marker), HeaderRole true and the id -1.
    static constexpr int IdRole = MediaModel::IdRole;
    static constexpr int CategoryRole = MediaModel::CategoryRole;
    static constexpr int HeaderRole = Qt::UserRole + 65;
    static constexpr int OnlineRole = MediaModel::OnlineRole;
    static constexpr int UserCountRole = MediaModel::UserCountRole;

    // withSyphon: whether the Syphon section is shown.
    explicit MediaSectionModel(bool withSyphon, QObject *parent = nullptr);
    ~MediaSectionModel() override;

    // Rows are placed by the source's IdRole and CategoryRole.
    void setSourceModel(QAbstractItemModel *source) override;

    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Media rows can be selected; header rows take nothing.
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The rows by number, headers included; -1 or false outside the rows.
    bool isHeaderRow(int row) const;
    int idOfRow(int row) const;
    // Media positions count media rows only, in row order.
    int mediaCount() const { return m_mediaCount; }
    int rowOfMediaPosition(int position) const;
    int mediaPositionOfRow(int row) const;

Q_SIGNALS:
    // Around the removal and insertion that move a media to another section.
    void rowAboutToChangeSection(int id);
    void rowChangedSection(int id);

private:
    struct Row {
        int source = -1;
        int id = -1;
    };
    struct Section {
        int category = -1;
        QString title;
        std::vector<Row> rows;
    };
    // Where a row is: its section (m_sections.size() for the end marker) and
    // its place in the section (-1 for the header).
    struct Place {
        int section = -1;
        int position = -1;
    };

    Place placeOfRow(int row) const;
    int headerRow(int section) const;
    int sectionOfCategory(int category) const;
    int sourceCategory(int sourceRow) const;
    int sourceId(int sourceRow) const;
    // The place of a source row, or section -1 when it has none.
    Place placeOfSource(int sourceRow) const;
    // Appends the source row to the end of the section of its category.
    void place(int sourceRow);
    void unplace(const Place &at);
    void rebuild();

    void onRowsInserted(const QModelIndex &parent, int first, int last);
    void onRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void onRowsRemoved(const QModelIndex &parent, int first, int last);
    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles);

    bool m_withSyphon = false;
    std::vector<Section> m_sections;
    // The section of each source row, by source row.
    std::vector<int> m_sectionOfSource;
    int m_mediaCount = 0;
};
