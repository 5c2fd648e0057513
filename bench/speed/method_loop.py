class Counter:
    def __init__(self, n, step):
        self.n = n
        self.step = step

    def tick(self):
        self.n = self.n + self.step
        return self.n % 7


counters = [Counter(i, i % 3 + 1) for i in range(1, 101)]
total = 0
for _ in range(20000):
    for c in counters:
        total = total + c.tick()
print(total, counters[0].n, counters[99].n)
