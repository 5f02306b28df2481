#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>

#include <vector>

// A list model of entries held by value in two parts: the built-in entries the
// owner puts first (never removable, never saved), then the user's entries.
// Row r is built-in entry r when r < B, else user entry r - B. Main thread only.
template <class T>
class ItemListModel : public QAbstractListModel
{
public:
    // Role telling the two parts apart: true on a built-in row.
    static constexpr int BuiltInRole = Qt::UserRole + 100;

    explicit ItemListModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}
    ~ItemListModel() override = default;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        if (parent.isValid())
            return 0;
        return int(m_builtIn.size() + m_user.size());
    }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        if (!isValidRow(index))
            return QVariant();
        if (role == Qt::DisplayRole)
            return entry(index.row()).displayName();
        if (role == BuiltInRole)
            return index.row() < builtInCount();
        return QVariant();
    }

    // Removes user rows only: a removal starting among the built-in entries,
    // an empty one or one reaching past the last row is refused and announces
    // nothing.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override
    {
        if (parent.isValid() || row < builtInCount() || count <= 0 || row + count > rowCount())
            return false;
        beginRemoveRows(QModelIndex(), row, row + count - 1);
        const auto first = m_user.begin() + (row - builtInCount());
        m_user.erase(first, first + count);
        endRemoveRows();
        return true;
    }

    int builtInCount() const { return int(m_builtIn.size()); }
    int userCount() const { return int(m_user.size()); }
    const std::vector<T> &builtInEntries() const { return m_builtIn; }
    const std::vector<T> &userEntries() const { return m_user; }
    // The entry of a row of the model (0 <= row < rowCount()).
    const T &entry(int row) const
    {
        return row < builtInCount() ? m_builtIn[std::size_t(row)] : m_user[std::size_t(row - builtInCount())];
    }

    // For the owner, once, while it builds the model.
    void addBuiltInEntry(const T &entry)
    {
        const int row = builtInCount();
        beginInsertRows(QModelIndex(), row, row);
        m_builtIn.push_back(entry);
        endInsertRows();
    }
    // Appends a user entry as the new last row.
    void appendEntry(const T &entry)
    {
        const int row = rowCount();
        beginInsertRows(QModelIndex(), row, row);
        m_user.push_back(entry);
        endInsertRows();
    }
    // Removes every user entry; the built-in entries stay.
    void clearUserEntries()
    {
        if (m_user.empty())
            return;
        beginRemoveRows(QModelIndex(), builtInCount(), rowCount() - 1);
        m_user.clear();
        endRemoveRows();
    }

protected:
    bool isValidRow(const QModelIndex &index) const
    {
        return index.isValid() && index.model() == this && index.row() >= 0 && index.column() == 0
            && index.row() < rowCount();
    }

private:
    std::vector<T> m_builtIn;
    std::vector<T> m_user;
};

// Whether reading a list of entries looks further for missing files (which may
// ask the user). Pictures are taken as they are; entry types that need their
// file, such as 3D model files, specialise this.
template <class T>
struct RelinkOnListLoad {
    static constexpr bool value = false;
};

// The list model of resource files (entries derived from FilePath), with the
// lookup and the load and save forms of its user entries.
template <class T>
class FileListModel : public ItemListModel<T>
{
public:
    explicit FileListModel(QObject *parent = nullptr) : ItemListModel<T>(parent) {}
    ~FileListModel() override = default;

    // The row of the first entry whose stored path equals the entry's, built-in
    // entries first; -1 when there is none.
    int indexOf(const T &entry) const
    {
        for (int i = 0; i < this->rowCount(); ++i) {
            if (this->entry(i) == entry)
                return i;
        }
        return -1;
    }

    // Replaces the user entries by those of the list whose file exists after
    // reading; missing files are dropped without a message. Always true.
    bool fromVariantList(const QVariantList &list)
    {
        this->clearUserEntries();
        for (const QVariant &element : list) {
            T entry;
            entry.fromVariantMap(element.toMap(), RelinkOnListLoad<T>::value);
            if (entry.exists())
                this->appendEntry(entry);
        }
        return true;
    }

    // The user entries as maps, in order; built-in entries are never written.
    QVariantList toVariantList() const
    {
        QVariantList list;
        for (const T &entry : this->userEntries())
            list.append(entry.toVariantMap());
        return list;
    }
};
