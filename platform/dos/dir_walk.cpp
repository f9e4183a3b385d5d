#include "platform/dos/dir_walk.h"

#include "platform/dos/dos_attributes.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <utility>

namespace pc {

namespace {
    DirWalkState g_walks;

    constexpr size_t DirentBufferBytes = 64 * 1024;
    // Listings read ahead and not yet taken by the walk: enough to keep the helpers busy
    // over a cold disk, few enough that a walk over a whole host disk stays small.
    constexpr size_t ReadAheadLimit = 8192;
    // Handles the helpers keep open for the jobs below what they read; beyond it they read
    // without making jobs, and the walk makes them when it gets there.
    constexpr int HeldHandleLimit = 256;
    constexpr int ReadAheadThreadLimit = 16;
    // So many of the last 16 listing reads that had to read from the disk start the
    // helpers.
    constexpr int DiskReadsToStart = 3;

    // A directory handle shared by the walk and the helpers reading below it, closed when
    // the last of them lets go.
    struct OpenDir {
        int Fd = -1;
        std::atomic<int>* Held = nullptr; // the helpers' count of handles they keep open
        explicit OpenDir(int fd, std::atomic<int>* held = nullptr)
            : Fd(fd)
            , Held(held)
        {
            if (Held)
                ++*Held;
        }
        ~OpenDir()
        {
            if (Fd >= 0)
                ::close(Fd);
            if (Held)
                --*Held;
        }
        OpenDir(const OpenDir&) = delete;
        OpenDir& operator=(const OpenDir&) = delete;
    };

    struct Listing {
        int Errno = 0; // the directory vanished or could not be read
        bool Pseudo = false; // a kernel file system the walk does not enter
        uint64_t Device = 0;
        uint64_t Inode = 0;
        std::vector<WalkEntry> Entries;
    };

    // The file system types of the mounted devices, read once per walk.
    using MountTypes = std::unordered_map<uint64_t, std::string>;

    MountTypes ReadMountTypes()
    {
        MountTypes types;
        std::ifstream in("/proc/self/mountinfo");
        std::string line;
        while (std::getline(in, line)) {
            // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw": the third
            // field is the device, the first after " - " the type.
            std::istringstream fields(line);
            std::string id, parent, device;
            fields >> id >> parent >> device;
            const size_t colon = device.find(':');
            const size_t dash = line.find(" - ");
            if (colon == std::string::npos || dash == std::string::npos)
                continue;
            const unsigned major = static_cast<unsigned>(std::strtoul(device.c_str(), nullptr, 10));
            const unsigned minor
                = static_cast<unsigned>(std::strtoul(device.c_str() + colon + 1, nullptr, 10));
            std::istringstream rest(line.substr(dash + 3));
            std::string type;
            rest >> type;
            types.emplace(static_cast<uint64_t>(makedev(major, minor)), type);
        }
        return types;
    }

    WalkKind KindOfType(unsigned char type)
    {
        switch (type) {
        case DT_REG:
            return WalkKind::File;
        case DT_DIR:
            return WalkKind::Directory;
        case DT_LNK:
            return WalkKind::Link;
        default:
            return WalkKind::Special;
        }
    }

    WalkKind KindOfMode(mode_t mode)
    {
        if (S_ISREG(mode))
            return WalkKind::File;
        if (S_ISDIR(mode))
            return WalkKind::Directory;
        if (S_ISLNK(mode))
            return WalkKind::Link;
        return WalkKind::Special;
    }

    struct linux_dirent64 {
        ino64_t d_ino;
        off64_t d_off;
        unsigned short d_reclen;
        unsigned char d_type;
        char d_name[];
    };

    // The names of an open directory with their kinds, and their DOS names. Entries whose
    // kind the directory does not record are looked at without following a link.
    struct WalkContext;
    void ReadDetails(const WalkContext& context, int fd, const std::string& host_path,
        std::vector<WalkEntry>& entries);

    int ReadEntries(const WalkContext& context, int fd, const std::string& host_path,
        std::vector<WalkEntry>& entries, std::vector<char>& buffer)
    {
        buffer.resize(DirentBufferBytes);
        struct Found {
            std::string Name;
            WalkKind Kind;
            uint64_t Inode;
            bool operator<(const Found& other) const { return Name < other.Name; }
        };
        std::vector<Found> found;
        for (;;) {
            const long got = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (got == 0)
                break;
            for (long at = 0; at < got;) {
                const auto* d = reinterpret_cast<const linux_dirent64*>(buffer.data() + at);
                at += d->d_reclen;
                const char* name = d->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                    continue;
                WalkKind kind = KindOfType(d->d_type);
                if (d->d_type == DT_UNKNOWN) {
                    struct stat st { };
                    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                        continue; // gone meanwhile
                    kind = KindOfMode(st.st_mode);
                }
                found.push_back({ name, kind, d->d_ino });
            }
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> names;
        names.reserve(found.size());
        for (const auto& f : found)
            names.push_back(f.Name);
        std::vector<DosNameEntry> dos = AssignDosNames(std::move(names));
        entries.clear();
        entries.reserve(found.size());
        for (size_t i = 0; i < found.size() && i < dos.size(); ++i)
            entries.push_back({ std::move(dos[i].HostName), std::move(dos[i].DosName),
                found[i].Kind, found[i].Inode, nullptr });
        ReadDetails(context, fd, host_path, entries);
        return 0;
    }

    int OpenChild(int parent_fd, const std::string& name)
    {
        // O_NOFOLLOW and O_DIRECTORY: never a link, and nothing but a directory is opened, so
        // a FIFO put in a directory's place meanwhile cannot block.
        return ::openat(
            parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    }

    struct WalkContext {
        MountTypes Types;
        uint64_t StartDevice = 0;
        std::string Drive;
        const std::function<bool(const WalkEntry&)>* WantDetails = nullptr;

        bool IsPseudoDevice(uint64_t device) const
        {
            if (device == StartDevice)
                return false;
            auto it = Types.find(device);
            return it != Types.end() && IsPseudoFileSystem(it->second);
        }
    };

    // Reads a child directory's listing: opened, identified, checked for a kernel file
    // system, read. fd_out keeps the handle when asked for; else it is closed.
    Listing ReadChild(const WalkContext& context, int parent_fd, uint64_t parent_device,
        const std::string& host_path, const std::string& name, int* fd_out,
        std::vector<char>& buffer)
    {
        Listing listing;
        if (g_walks.BeforeListing)
            g_walks.BeforeListing(host_path);
        const int fd = OpenChild(parent_fd, name);
        if (fd < 0) {
            listing.Errno = errno;
            return listing;
        }
        struct stat st { };
        if (::fstat(fd, &st) != 0) {
            listing.Errno = errno;
            ::close(fd);
            return listing;
        }
        listing.Device = st.st_dev;
        listing.Inode = st.st_ino;
        if (st.st_dev != parent_device && context.IsPseudoDevice(st.st_dev)) {
            listing.Pseudo = true;
            ::close(fd);
            return listing;
        }
        listing.Errno = ReadEntries(context, fd, host_path, listing.Entries, buffer);
        if (fd_out && listing.Errno == 0)
            *fd_out = fd;
        else
            ::close(fd);
        return listing;
    }

    // A listing to be read ahead by a helper. A helper that reads one also makes the jobs
    // of its subdirectories, so the helpers walk ahead of the walk on their own.
    struct Job {
        enum class State : uint8_t { Queued, Running, Done, Taken, Dropped };
        std::shared_ptr<OpenDir> Parent;
        uint64_t ParentDevice = 0;
        std::string HostPath;
        std::string Name;
        State Status = State::Queued;
        bool Abandoned = false; // dropped while a helper was reading it
        Listing Result;
        std::shared_ptr<OpenDir> Self; // the handle it was read through, when kept
        // Where the walk meets it: the entry indices from the start down to it, so the
        // earliest in the walk's order compares least.
        std::vector<uint32_t> Key;
        std::vector<std::shared_ptr<Job>> Children; // per entry of Result, for directories
    };
    using Jobs = std::vector<std::shared_ptr<Job>>;

    Jobs MakeJobs(const std::shared_ptr<OpenDir>& dir, uint64_t device,
        const std::string& host_path, const std::vector<WalkEntry>& entries,
        const std::vector<uint32_t>& key);

    // The helpers take the job the walk meets first.
    struct LaterInWalk {
        bool operator()(const std::shared_ptr<Job>& a, const std::shared_ptr<Job>& b) const
        {
            return std::lexicographical_compare(
                b->Key.begin(), b->Key.end(), a->Key.begin(), a->Key.end());
        }
    };

    // The helpers: they take the job the depth-first walk meets first, so they read just
    // ahead of it, and pause while many listings wait to be taken or many handles are held
    // for the jobs below them.
    class ReadAhead {
    public:
        ReadAhead(const WalkContext& context, int threads)
            : m_context(context)
            , m_wanted(threads)
        {
        }

        // The helpers start only once the walk waits for the disk: over a warm cache a
        // listing is read faster than a helper could hand it over.
        void Start()
        {
            for (int i = static_cast<int>(m_threads.size()); i < m_wanted; ++i)
                m_threads.emplace_back([this] { Work(); });
        }
        ~ReadAhead()
        {
            {
                std::lock_guard lock(m_mutex);
                m_stop = true;
            }
            m_wake.notify_all();
            for (auto& t : m_threads)
                t.join();
            m_queue.clear(); // the handles jobs keep go before the count of them
        }
        ReadAhead(const ReadAhead&) = delete;
        ReadAhead& operator=(const ReadAhead&) = delete;

        bool Active() const { return !m_threads.empty(); }

        // The jobs of one directory, the first one on top.
        void Submit(const Jobs& jobs)
        {
            size_t count = 0;
            {
                std::lock_guard lock(m_mutex);
                count = Push(jobs);
            }
            // Only as many helpers wake as there are jobs.
            for (size_t i = 0; i < count && i < m_threads.size(); ++i)
                m_wake.notify_one();
        }

        // The listing of a job, and the jobs a helper made below it: the helper's when it
        // is read, else read here at once. The walk never waits for a helper: over a warm
        // cache the wait for a thread to wake costs more than the read, and over a cold one
        // the read here finds the helper's request under way in the kernel.
        Listing Take(
            Job& job, std::vector<char>& buffer, Jobs& children, std::shared_ptr<OpenDir>& handle)
        {
            std::unique_lock lock(m_mutex);
            if (job.Status == Job::State::Done) {
                job.Status = Job::State::Taken;
                Release();
                children = std::move(job.Children);
                handle = std::move(job.Self);
                return std::move(job.Result);
            }
            if (job.Status == Job::State::Running)
                job.Abandoned = true;
            else
                job.Status = Job::State::Taken;
            std::shared_ptr<OpenDir> parent = job.Parent;
            lock.unlock();
            return ReadChild(
                m_context, parent->Fd, job.ParentDevice, job.HostPath, job.Name, nullptr, buffer);
        }

        // Jobs the walk will not take, with everything the helpers made below them: a
        // helper skips them, and listings read already go.
        void Drop(Jobs jobs)
        {
            std::lock_guard lock(m_mutex);
            while (!jobs.empty()) {
                std::shared_ptr<Job> job = std::move(jobs.back());
                jobs.pop_back();
                if (!job)
                    continue;
                if (job->Status == Job::State::Running) {
                    job->Abandoned = true;
                    continue;
                }
                if (job->Status == Job::State::Done) {
                    Release();
                    job->Result = {};
                    job->Self.reset();
                    for (auto& child : job->Children)
                        jobs.push_back(std::move(child));
                    job->Children.clear();
                }
                job->Status = Job::State::Dropped;
                job->Parent.reset(); // a job left in the queue keeps no handle open
            }
        }

    private:
        size_t Push(const Jobs& jobs)
        {
            size_t count = 0;
            for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) {
                if (*it) {
                    m_queue.push_back(*it);
                    std::push_heap(m_queue.begin(), m_queue.end(), LaterInWalk {});
                    ++count;
                }
            }
            return count;
        }

        // A listing taken or dropped: a helper paused at the limit may go on.
        void Release()
        {
            if (m_waiting-- == ReadAheadLimit)
                m_wake.notify_one();
        }

        void Work()
        {
            std::vector<char> buffer;
            std::unique_lock lock(m_mutex);
            for (;;) {
                m_wake.wait(lock,
                    [&] { return m_stop || (!m_queue.empty() && m_waiting < ReadAheadLimit); });
                if (m_stop)
                    return;
                std::pop_heap(m_queue.begin(), m_queue.end(), LaterInWalk {});
                std::shared_ptr<Job> job = std::move(m_queue.back());
                m_queue.pop_back();
                if (job->Status != Job::State::Queued)
                    continue;
                job->Status = Job::State::Running;
                std::shared_ptr<OpenDir> parent = job->Parent;
                const bool hold = m_held < HeldHandleLimit;
                lock.unlock();
                int fd = -1;
                Listing listing = ReadChild(m_context, parent->Fd, job->ParentDevice, job->HostPath,
                    job->Name, hold ? &fd : nullptr, buffer);
                parent.reset();
                Jobs children;
                std::shared_ptr<OpenDir> self;
                // A handle is kept only for the subdirectories' jobs (and then for the walk
                // too); a directory without any is opened again by the walk, so the handles
                // kept stay few.
                const bool has_subdirectories
                    = std::any_of(listing.Entries.begin(), listing.Entries.end(),
                        [](const WalkEntry& e) { return e.Kind == WalkKind::Directory; });
                if (fd >= 0 && has_subdirectories) {
                    self = std::make_shared<OpenDir>(fd, &m_held);
                    children
                        = MakeJobs(self, listing.Device, job->HostPath, listing.Entries, job->Key);
                } else if (fd >= 0) {
                    ::close(fd);
                }
                lock.lock();
                job->Parent.reset(); // the parent's handle may close now
                if (job->Abandoned || m_stop) {
                    job->Status = Job::State::Dropped;
                    continue;
                }
                job->Result = std::move(listing);
                job->Self = std::move(self);
                job->Children = children;
                job->Status = Job::State::Done;
                ++m_waiting;
                const size_t count = Push(children);
                for (size_t i = 1; i < count && i < m_threads.size(); ++i)
                    m_wake.notify_one();
            }
        }

        const WalkContext& m_context;
        std::mutex m_mutex;
        std::condition_variable m_wake;
        std::vector<std::shared_ptr<Job>> m_queue; // a heap by LaterInWalk
        size_t m_waiting = 0;
        std::atomic<int> m_held { 0 };
        bool m_stop = false;
        int m_wanted = 0;
        std::vector<std::thread> m_threads;
    };

    Jobs MakeJobs(const std::shared_ptr<OpenDir>& dir, uint64_t device,
        const std::string& host_path, const std::vector<WalkEntry>& entries,
        const std::vector<uint32_t>& key)
    {
        Jobs jobs(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const WalkEntry& e = entries[i];
            if (e.Kind != WalkKind::Directory)
                continue;
            auto job = std::make_shared<Job>();
            job->Parent = dir;
            job->ParentDevice = device;
            job->HostPath = JoinHostPath(host_path, e.HostName);
            job->Name = e.HostName;
            job->Key = key;
            job->Key.push_back(static_cast<uint32_t>(i));
            jobs[i] = std::move(job);
        }
        return jobs;
    }

    struct Frame {
        std::shared_ptr<OpenDir> Handle;
        WalkDirectory Dir;
        std::vector<std::shared_ptr<Job>> Jobs; // per entry; only for directories
        std::vector<uint32_t> Key; // as the jobs have it
        size_t Next = 0;
    };

    int ThreadCount()
    {
        if (g_walks.ReadAheadThreads < 0) {
            const unsigned cores = std::thread::hardware_concurrency();
            g_walks.ReadAheadThreads = std::clamp(static_cast<int>(cores), 0, ReadAheadThreadLimit);
        }
        return g_walks.ReadAheadThreads;
    }

    class Walker {
    public:
        Walker(const WalkVisitor& visitor, WalkCounts& counts)
            : m_visitor(visitor)
            , m_counts(counts)
        {
        }

        DosError Run(std::string_view dos_path)
        {
            auto resolved = ResolveDosPath(dos_path, PathUse::Directory);
            if (resolved.Failed())
                return resolved.Error;
            // The place the user chose is opened as named, a link to it included.
            const int fd = ::open(
                resolved.Value.HostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0)
                return DosErrorFromErrno(errno, resolved.Value.HostPath);
            auto handle = std::make_shared<OpenDir>(fd);
            struct stat st { };
            if (::fstat(fd, &st) != 0)
                return DosErrorFromErrno(errno);
            m_context.Types = ReadMountTypes();
            m_context.StartDevice = st.st_dev;
            Frame root;
            root.Handle = handle;
            root.Dir.Fd = fd;
            root.Dir.HostPath = resolved.Value.HostPath;
            root.Dir.DosPath = resolved.Value.DosPath;
            root.Dir.Drive = resolved.Value.Drive;
            root.Dir.Device = st.st_dev;
            root.Dir.Inode = st.st_ino;
            if (m_visitor.WantDetails)
                m_context.WantDetails = &m_visitor.WantDetails;
            if (int error
                = ReadEntries(m_context, fd, root.Dir.HostPath, root.Dir.Entries, m_buffer))
                return DosErrorFromErrno(error);
            ReadAhead helpers(m_context, ThreadCount());
            if (g_walks.ReadAheadAtOnce)
                helpers.Start();
            m_helpers = &helpers;
            Walk(std::move(root));
            m_helpers = nullptr;
            return DosOk;
        }

    private:
        // The jobs of a directory's subdirectories: those a helper made when it read the
        // directory, else made and given to the helpers now.
        void Prepare(Frame& frame)
        {
            ++m_counts.Directories;
            if (!m_helpers->Active() || !frame.Jobs.empty())
                return;
            frame.Jobs = MakeJobs(
                frame.Handle, frame.Dir.Device, frame.Dir.HostPath, frame.Dir.Entries, frame.Key);
            m_helpers->Submit(frame.Jobs);
        }

        void DropFrom(Frame& frame, size_t first)
        {
            if (first >= frame.Jobs.size())
                return;
            Jobs rest(std::make_move_iterator(frame.Jobs.begin() + static_cast<long>(first)),
                std::make_move_iterator(frame.Jobs.end()));
            m_helpers->Drop(std::move(rest));
        }

        void Finish(Frame& frame)
        {
            DropFrom(frame, frame.Next);
            if (m_visitor.Leave)
                m_visitor.Leave(frame.Dir);
        }

        // The child's listing, from the helpers when they read it; then the child is opened
        // here for the walk below it, and read again when it is no longer what was read.
        bool Open(Frame& parent, size_t index, Frame& child)
        {
            const WalkEntry& e = parent.Dir.Entries[index];
            const std::string host_path = JoinHostPath(parent.Dir.HostPath, e.HostName);
            Listing listing;
            Jobs below;
            int fd = -1;
            std::shared_ptr<OpenDir> handle;
            if (index < parent.Jobs.size() && parent.Jobs[index]) {
                listing = m_helpers->Take(*parent.Jobs[index], m_buffer, below, handle);
                parent.Jobs[index].reset();
                // A helper that kept the handle opened it as the walk would have.
                if (handle)
                    fd = handle->Fd;
                if (listing.Errno == 0 && !listing.Pseudo && !handle) {
                    fd = OpenChild(parent.Dir.Fd, e.HostName);
                    struct stat st { };
                    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_dev != listing.Device
                        || st.st_ino != listing.Inode) {
                        if (fd >= 0)
                            ::close(fd);
                        fd = -1;
                        m_helpers->Drop(std::move(below)); // read below another directory
                        below.clear();
                        listing = ReadChild(m_context, parent.Dir.Fd, parent.Dir.Device, host_path,
                            e.HostName, &fd, m_buffer);
                    }
                }
            } else {
                const uint64_t before = BlocksRead();
                listing = ReadChild(m_context, parent.Dir.Fd, parent.Dir.Device, host_path,
                    e.HostName, &fd, m_buffer);
                NoteRead(BlocksRead() != before);
            }
            if (listing.Pseudo || listing.Errno != 0 || fd < 0) {
                m_helpers->Drop(std::move(below));
                if (fd >= 0 && !handle)
                    ::close(fd);
                if (listing.Pseudo)
                    ++m_counts.PseudoFileSystems;
                else
                    ++m_counts.Skipped;
                return false;
            }
            child.Handle = handle ? std::move(handle) : std::make_shared<OpenDir>(fd);
            child.Dir.Fd = fd;
            child.Dir.HostPath = host_path;
            child.Dir.DosPath
                = JoinDosPath(parent.Dir.DosPath, e.DosName.empty() ? "?" : e.DosName);
            child.Dir.Drive = parent.Dir.Drive;
            child.Dir.Depth = parent.Dir.Depth + 1;
            child.Dir.Device = listing.Device;
            child.Dir.Inode = listing.Inode;
            child.Dir.Entries = std::move(listing.Entries);
            child.Jobs = std::move(below);
            child.Key = parent.Key;
            child.Key.push_back(static_cast<uint32_t>(index));
            return true;
        }

        // Depth first without recursion, so no depth of the host tree can exhaust the stack.
        void Walk(Frame root)
        {
            std::vector<Frame> stack;
            stack.push_back(std::move(root));
            Prepare(stack.back());
            while (!stack.empty()) {
                Frame& top = stack.back();
                if (top.Next >= top.Dir.Entries.size()) {
                    Finish(top);
                    stack.pop_back();
                    continue;
                }
                const size_t index = top.Next++;
                const WalkEntry& entry = top.Dir.Entries[index];
                ++m_counts.Entries;
                const WalkStep step
                    = m_visitor.Entry ? m_visitor.Entry(top.Dir, entry) : WalkStep::Stop;
                if (step == WalkStep::Stop) {
                    for (auto& frame : stack)
                        DropFrom(frame, frame.Next);
                    return;
                }
                if (step != WalkStep::Enter || entry.Kind != WalkKind::Directory) {
                    if (index < top.Jobs.size() && top.Jobs[index])
                        m_helpers->Drop({ std::move(top.Jobs[index]) });
                    continue;
                }
                Frame child;
                if (Open(top, index, child)) {
                    stack.push_back(std::move(child));
                    Prepare(stack.back());
                }
            }
        }

        // The blocks this thread has read from disks: a listing read that raised the count
        // waited for the disk. Time would not tell: on a busy machine a read from memory
        // may wait for the processor as long.
        static uint64_t BlocksRead()
        {
            rusage usage {};
            ::getrusage(RUSAGE_THREAD, &usage);
            return static_cast<uint64_t>(usage.ru_inblock);
        }

        void NoteRead(bool from_disk)
        {
            m_recent = (m_recent << 1) | (from_disk ? 1u : 0u);
            if (std::popcount(m_recent & 0xFFFFu) >= DiskReadsToStart)
                m_helpers->Start();
        }

        const WalkVisitor& m_visitor;
        WalkCounts& m_counts;
        uint32_t m_recent = 0; // one bit per recent read: it waited for the disk
        WalkContext m_context;
        ReadAhead* m_helpers = nullptr;
        std::vector<char> m_buffer;
    };

    std::string ProcPath(int fd, std::string_view name)
    {
        return "/proc/self/fd/" + std::to_string(fd) + "/" + std::string(name);
    }
} // namespace

DosError WalkTree(std::string_view dos_path, const WalkVisitor& visitor, WalkCounts* counts)
{
    WalkCounts local;
    Walker walker(visitor, counts ? *counts : local);
    return walker.Run(dos_path);
}

namespace {
    void FillStatus(const struct stat& st, WalkEntryStatus& status)
    {
        status.Size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
        status.PackedTime = DosDateTimeOf(st.st_mtim.tv_sec);
        status.Device = st.st_dev;
        status.Inode = st.st_ino;
        status.Links = st.st_nlink;
        status.Regular = S_ISREG(st.st_mode);
    }

    uint8_t AttributesAt(
        int dir_fd, const std::string& host_dir, const std::string& name, const struct stat& st)
    {
        if (S_ISLNK(st.st_mode)) // a link's own name decides, nothing is read through it
            return static_cast<uint8_t>((name[0] == '.' ? DosAttrHidden : 0) | DosAttrArchive);
        // The handle's path in /proc names the entry without any lookup of the directory's
        // own path, which may be deeper than the host allows or renamed meanwhile.
        static const bool proc_fds = ::access("/proc/self/fd", X_OK) == 0;
        const std::string path = proc_fds ? ProcPath(dir_fd, name) : JoinHostPath(host_dir, name);
        return DosAttributesFrom(path, name, S_ISDIR(st.st_mode), (st.st_mode & S_IWUSR) != 0);
    }

    void ReadDetails(const WalkContext& context, int fd, const std::string& host_path,
        std::vector<WalkEntry>& entries)
    {
        if (!context.WantDetails)
            return;
        for (WalkEntry& e : entries) {
            if (e.Kind == WalkKind::Directory || !(*context.WantDetails)(e))
                continue;
            struct stat st { };
            if (::fstatat(fd, e.HostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone meanwhile: the visitor reads what is there then
            auto details = std::make_unique<WalkEntryDetails>();
            FillStatus(st, details->Own);
            details->Attributes = AttributesAt(fd, host_path, e.HostName, st);
            struct stat target { };
            if (S_ISLNK(st.st_mode) && ::fstatat(fd, e.HostName.c_str(), &target, 0) == 0
                && S_ISREG(target.st_mode)) {
                details->TargetRegular = true;
                FillStatus(target, details->Target);
            }
            e.Details = std::move(details);
        }
    }

    bool StatAt(
        const WalkDirectory& dir, const WalkEntry& entry, WalkEntryStatus& status, int flags)
    {
        struct stat st { };
        if (::fstatat(dir.Fd, entry.HostName.c_str(), &st, flags) != 0)
            return false;
        FillStatus(st, status);
        return true;
    }
} // namespace

uint8_t WalkEntryAttributes(const WalkDirectory& dir, const WalkEntry& entry)
{
    if (entry.Details)
        return entry.Details->Attributes;
    struct stat st { };
    if (::fstatat(dir.Fd, entry.HostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    return AttributesAt(dir.Fd, dir.HostPath, entry.HostName, st);
}

bool StatWalkEntry(const WalkDirectory& dir, const WalkEntry& entry, WalkEntryStatus& status)
{
    if (entry.Details) {
        status = entry.Details->Own;
        return true;
    }
    return StatAt(dir, entry, status, AT_SYMLINK_NOFOLLOW);
}

bool StatWalkTarget(const WalkDirectory& dir, const WalkEntry& entry, WalkEntryStatus& status)
{
    if (entry.Details) {
        status = entry.Details->Target;
        return entry.Details->TargetRegular;
    }
    return StatAt(dir, entry, status, 0);
}

namespace {
    // Zeros over the whole file, forced to the disk; nothing when it does not open as the
    // same regular file with a single name.
    void Wipe(const WalkDirectory& dir, const WalkEntry& entry)
    {
        const int fd = ::openat(dir.Fd, entry.HostName.c_str(),
            O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st { };
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_ino == entry.Inode
            && st.st_nlink == 1) {
            static const std::vector<char> zeros(10000, '\0');
            off_t left = st.st_size;
            off_t at = 0;
            while (left > 0) {
                const size_t piece = static_cast<size_t>(std::min<off_t>(left, 10000));
                const ssize_t wrote = ::pwrite(fd, zeros.data(), piece, at);
                if (wrote <= 0)
                    break;
                at += wrote;
                left -= wrote;
            }
            ::fsync(fd);
        }
        ::close(fd);
    }
} // namespace

DosError DeleteWalkEntry(const WalkDirectory& dir, const WalkEntry& entry, bool wipe)
{
    struct stat st { };
    if (::fstatat(dir.Fd, entry.HostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return DosErrorFromErrno(errno);
    if (!S_ISREG(st.st_mode) || st.st_ino != entry.Inode)
        return DosAccessDenied;
    if (wipe && st.st_nlink == 1)
        Wipe(dir, entry);
    if (::unlinkat(dir.Fd, entry.HostName.c_str(), 0) != 0)
        return DosErrorFromErrno(errno);
    InvalidateDirectory(dir.HostPath);
    return DosOk;
}

bool IsPseudoFileSystem(std::string_view type)
{
    static constexpr std::string_view pseudo[] = {
        "proc",
        "sysfs",
        "devtmpfs",
        "devpts",
        "cgroup",
        "cgroup2",
        "debugfs",
        "tracefs",
        "securityfs",
        "bpf",
        "pstore",
        "configfs",
        "fusectl",
        "mqueue",
        "hugetlbfs",
        "binfmt_misc",
        "efivarfs",
        "autofs", // entering one mounts what it stands for
        "rpc_pipefs",
        "nsfs",
        "selinuxfs",
    };
    return std::find(std::begin(pseudo), std::end(pseudo), type) != std::end(pseudo);
}

DirWalkState& DirWalks()
{
    return g_walks;
}

void ResetDirWalks()
{
    g_walks = {};
}

} // namespace pc
