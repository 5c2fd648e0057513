local Counter = {}
Counter.__index = Counter

function Counter.new(n, step)
  return setmetatable({n = n, step = step}, Counter)
end

function Counter:tick()
  self.n = self.n + self.step
  return self.n % 7
end

local counters = {}
for i = 1, 100 do counters[#counters + 1] = Counter.new(i, i % 3 + 1) end
local total = 0
for _ = 1, 20000 do
  for _, c in ipairs(counters) do total = total + c:tick() end
end
print(total .. " " .. counters[1].n .. " " .. counters[100].n)
